# Link probes: one program per static library of the tree (and per interface library that carries
# object files), made of the whole library and what it links, nothing else. A symbol that one of the
# library's objects uses and no library it links defines is then an undefined reference, in every
# build type, whichever objects a program happens to pull in. Not built by default:
# tools/check_layers.sh builds them and reads the list written below. Included at the end of the
# top-level CMakeLists.txt, when every target exists.

function(vorn_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    vorn_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

set(probe_main ${CMAKE_BINARY_DIR}/link_probe_main.cpp)
file(CONFIGURE OUTPUT ${probe_main} CONTENT "int main() { return 0; }\n")
vorn_collect_targets(${CMAKE_SOURCE_DIR} all_targets)
set(probe_list "")
foreach(t ${all_targets})
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    # The whole archive: every object of the library, not only those a program would pull in.
    set(linked "$<LINK_LIBRARY:WHOLE_ARCHIVE,${t}>")
  elseif(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(objects ${t} INTERFACE_SOURCES)
    if(NOT objects)
      continue()
    endif()
    # Object files handed on as sources are linked whole anyway.
    set(linked ${t})
  else()
    continue()
  endif()
  add_executable(link_probe_${t} EXCLUDE_FROM_ALL ${probe_main})
  target_link_libraries(link_probe_${t} PRIVATE ${linked})
  # A library that links an interface library of object files holds those objects itself, and
  # they reach the probe a second time through the link interface; only undefined symbols count.
  target_link_options(link_probe_${t} PRIVATE LINKER:--allow-multiple-definition)
  string(APPEND probe_list "${t}\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/link_probes.txt CONTENT "${probe_list}")
