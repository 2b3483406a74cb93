# The real program without a usable display: a clear message on standard error and exit
# code 0, never Qt's abort. DISPLAY unset, and DISPLAY naming a server that is not there.
foreach(case unset missing)
  if(case STREQUAL unset)
    set(display --unset=DISPLAY)
    set(expected "Es ist keine grafische Oberfläche verfügbar")
  else()
    set(display DISPLAY=:9876)
    set(expected "Die grafische Oberfläche konnte nicht geöffnet werden")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=QT_QPA_PLATFORM --unset=WAYLAND_DISPLAY ${display}
            "${UPDATE}" -enableUpdate "${UPDATE}"
    RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_VARIABLE out TIMEOUT 30)
  if(NOT result STREQUAL "0")
    message(FATAL_ERROR "${case}: exit ${result}\n${err}")
  endif()
  string(FIND "${err}" "Vellumark Auto Update: ${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${case}: message missing; standard error was:\n${err}")
  endif()
endforeach()
