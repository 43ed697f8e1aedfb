# Learns the robots' line library of one track and robot skill: the pilot rides the track from several gates
# with learning on (a fresh user folder, and no earlier library in the game folder), and the library it
# leaves goes into the game data folder. Variables: LMRIDE, GAME_DIR, TRACK, SKILL, WORK, LAPS, START_GATES.
set(out ${GAME_DIR}/${TRACK}/lines_${SKILL})
file(REMOVE_RECURSE ${WORK})
file(REMOVE ${out})
# Full laps from three gates, then a lap from each of START_GATES (comma-separated) further out, so
# that robots at any gate find a starting line beside them (a field that all converged on three lines
# piled up in the first turn).
string(REPLACE "," ";" start_gates "${START_GATES}")
foreach(gate 1 4 7 ${start_gates})
  set(laps ${LAPS})
  if(gate GREATER 7)
    set(laps 1)
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${WORK} PADL_LOGFILE=${WORK}/log.txt
            ${LMRIDE} --track ${TRACK} --pilot --gate ${gate} --laps ${laps} --skill ${SKILL} --learn --threads 1
    RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lmride could not learn the lines of ${TRACK} (${SKILL}), status ${status}")
  endif()
endforeach()
if(NOT EXISTS ${WORK}/Loamster/${TRACK}/lines_${SKILL})
  message(FATAL_ERROR "no line library was written for ${TRACK} (${SKILL})")
endif()
file(COPY_FILE ${WORK}/Loamster/${TRACK}/lines_${SKILL} ${out})
file(REMOVE_RECURSE ${WORK})
