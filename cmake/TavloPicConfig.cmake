# find_package(TavloPic): the targets TavloPic::tavlo-pic (shared) and
# TavloPic::tavlo-pic-static.
include(${CMAKE_CURRENT_LIST_DIR}/TavloPicTargets.cmake)
