# Interface targets that every project target links: warnings and, when asked
# for, the sanitizers. Third-party headers come in as system headers through
# their imported targets, so the warnings apply to our own code only.

add_library(quavette_warnings INTERFACE)
add_library(quavette::warnings ALIAS quavette_warnings)
target_compile_options(quavette_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
  -Wcast-align -Woverloaded-virtual -Wnull-dereference -Wformat=2
  -Wimplicit-fallthrough -Wmisleading-indentation -Wduplicated-cond
  -Wlogical-op)
if(QUAVETTE_WERROR)
  target_compile_options(quavette_warnings INTERFACE -Werror)
endif()

add_library(quavette_sanitizers INTERFACE)
add_library(quavette::sanitizers ALIAS quavette_sanitizers)
if(QUAVETTE_SANITIZE)
  target_compile_options(quavette_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(quavette_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

add_library(quavette_options INTERFACE)
add_library(quavette::options ALIAS quavette_options)
target_link_libraries(quavette_options INTERFACE quavette_warnings quavette_sanitizers)

# quavette_add_library(NAME SOURCES ... [LIBS ...]): a library target of one folder,
# with its public headers in include/ and an alias quavette::NAME.
function(quavette_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(quavette::${name} ALIAS ${name})
  # The headers' folder and the build's own options hold in this tree only,
  # so that a library installed for other programs (palmdb) carries neither.
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>
                                            $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE $<BUILD_INTERFACE:quavette::options> ${ARG_PRIVATE_LIBS})
endfunction()
