# find_package(Folivox): Folivox::Folivox (Folivox.h and the bundled
# libFolivox.so) and Folivox::Header (Folivox.h alone).
include(${CMAKE_CURRENT_LIST_DIR}/FolivoxTargets.cmake)
