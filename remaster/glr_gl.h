#pragma once
// The 44 OpenGL entry points the renderer uses, in lookup order, with the signatures OpenGL
// publishes for them; the renderer's loader and the tests' fake implementation share this list.
// The renderer links no OpenGL library: every entry point comes from the host's lookup.
#include <cstddef>
#include <cstdint>

namespace glr::gl_types {
using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;
using GLfloat = float;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLchar = char;
using GLubyte = unsigned char;
using GLsizeiptr = std::ptrdiff_t;
}  // namespace glr::gl_types

// X(name, result, parameters)
#define GLR_GL_FUNCTIONS(X)                                                                  \
    X(glGenFramebuffers, void, (GLsizei, GLuint*))                                           \
    X(glBindFramebuffer, void, (GLenum, GLuint))                                             \
    X(glGenRenderbuffers, void, (GLsizei, GLuint*))                                          \
    X(glBindRenderbuffer, void, (GLenum, GLuint))                                            \
    X(glRenderbufferStorage, void, (GLenum, GLenum, GLsizei, GLsizei))                       \
    X(glFramebufferRenderbuffer, void, (GLenum, GLenum, GLenum, GLuint))                     \
    X(glCheckFramebufferStatus, GLenum, (GLenum))                                            \
    X(glDeleteRenderbuffers, void, (GLsizei, const GLuint*))                                 \
    X(glViewport, void, (GLint, GLint, GLsizei, GLsizei))                                    \
    X(glClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                              \
    X(glClearStencil, void, (GLint))                                                         \
    X(glClear, void, (GLbitfield))                                                           \
    X(glEnable, void, (GLenum))                                                              \
    X(glDisable, void, (GLenum))                                                             \
    X(glDepthFunc, void, (GLenum))                                                           \
    X(glDepthMask, void, (GLboolean))                                                        \
    X(glColorMask, void, (GLboolean, GLboolean, GLboolean, GLboolean))                       \
    X(glStencilFunc, void, (GLenum, GLint, GLuint))                                          \
    X(glStencilOp, void, (GLenum, GLenum, GLenum))                                           \
    X(glLineWidth, void, (GLfloat))                                                          \
    X(glCreateShader, GLuint, (GLenum))                                                      \
    X(glShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))           \
    X(glCompileShader, void, (GLuint))                                                       \
    X(glGetShaderiv, void, (GLuint, GLenum, GLint*))                                         \
    X(glGetShaderInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                        \
    X(glCreateProgram, GLuint, ())                                                           \
    X(glAttachShader, void, (GLuint, GLuint))                                                \
    X(glBindAttribLocation, void, (GLuint, GLuint, const GLchar*))                           \
    X(glLinkProgram, void, (GLuint))                                                         \
    X(glGetProgramiv, void, (GLuint, GLenum, GLint*))                                        \
    X(glGetProgramInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                       \
    X(glUseProgram, void, (GLuint))                                                          \
    X(glGetUniformLocation, GLint, (GLuint, const GLchar*))                                  \
    X(glUniform4f, void, (GLint, GLfloat, GLfloat, GLfloat, GLfloat))                        \
    X(glUniformMatrix3fv, void, (GLint, GLsizei, GLboolean, const GLfloat*))                 \
    X(glGenBuffers, void, (GLsizei, GLuint*))                                                \
    X(glBindBuffer, void, (GLenum, GLuint))                                                  \
    X(glBufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                         \
    X(glVertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)) \
    X(glEnableVertexAttribArray, void, (GLuint))                                             \
    X(glDrawArrays, void, (GLenum, GLint, GLsizei))                                          \
    X(glReadPixels, void, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))           \
    X(glPixelStorei, void, (GLenum, GLint))                                                  \
    X(glGetString, const GLubyte*, (GLenum))
