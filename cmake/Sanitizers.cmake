# Sanitizers apply to the whole build, so the plug-in, the host stand-in and
# the programs that load them share one runtime. Only the combinations the
# test command runs are accepted: others (address with thread) do not link.
get_property(_meltrix_sanitize_allowed CACHE MELTRIX_SANITIZE PROPERTY STRINGS)
if(NOT MELTRIX_SANITIZE IN_LIST _meltrix_sanitize_allowed)
  message(FATAL_ERROR "MELTRIX_SANITIZE='${MELTRIX_SANITIZE}': use one of "
                      "'', 'address,undefined' or 'thread'")
endif()
if(MELTRIX_SANITIZE)
  # -O1 as the sanitizers advise, and line tables only, which is what their
  # reports name: a third of the compile time of -O2 -g.
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  add_compile_options(-fsanitize=${MELTRIX_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${MELTRIX_SANITIZE})
  # GCC says that ThreadSanitizer does not model atomic_thread_fence, which
  # Asio's handler memory uses (-Wtsan): a limit of the sanitizer, not a
  # race, and an error with warnings as errors. Off for this build alone;
  # every other warning stays an error.
  if(MELTRIX_SANITIZE STREQUAL "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
    add_compile_options(-Wno-tsan)
  endif()
endif()
