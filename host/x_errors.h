#pragma once
// X protocol errors without Xlib's default handler, which prints them and ends the process: a
// broken OpenGL driver fails inside SDL's window and context calls with such errors, and must
// leave the program running on its software paths instead.
#include <string>

namespace host {

// Puts a recording handler in place of Xlib's default one, once; does nothing where the X
// library is not present (another video driver or platform).
void keep_x_errors_from_ending_the_program();
// X errors reported so far, and a line on the last of them (empty before the first).
unsigned x_error_count();
const std::string& last_x_error();

}  // namespace host
