# virtual_input_add_test(NAME <name> [SIMULATOR_OPTIONS <option>...]
#                        COMMAND <command> [<arg>...])
#
# Adds a test that runs <command> under the simulator, on a bus of its own:
# `virtual-input-simulator --private --control <option>... -- <command>`.
# The command's status is the test's; the library's calls reach the
# simulator, and the control interface is there for the test to set faults,
# read the record and reset. A <command> that names an executable target of
# the project runs that target's file. The simulator runs on the build
# machine: the one installed beside this package, else the first on PATH
# (VirtualInput_SIMULATOR names another).
function(virtual_input_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 VI_TEST "" "NAME" "SIMULATOR_OPTIONS;COMMAND")
  if(NOT VI_TEST_NAME OR NOT VI_TEST_COMMAND)
    message(FATAL_ERROR "virtual_input_add_test: NAME and COMMAND are needed")
  endif()
  find_program(VirtualInput_SIMULATOR virtual-input-simulator
    HINTS "${VirtualInput_BINDIR}"
    DOC "The simulator that virtual_input_add_test runs the tests under")
  if(NOT VirtualInput_SIMULATOR)
    message(FATAL_ERROR "virtual_input_add_test: no virtual-input-simulator "
      "(Debian: virtual-input-simulator)")
  endif()
  list(POP_FRONT VI_TEST_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  add_test(NAME ${VI_TEST_NAME}
    COMMAND ${VirtualInput_SIMULATOR} --private --control ${VI_TEST_SIMULATOR_OPTIONS}
      -- ${program} ${VI_TEST_COMMAND})
endfunction()
