# 64-bit time_t and file offsets on 32-bit targets such as armhf (glibc 2.34
# and later): a unit stays in the field past 2038, when a 32-bit time()
# fails. Every target of this build is compiled with them, and the host
# declarations carry them as interface definitions, so that a plug-in built
# against the installed development files compiles the template's clock code
# with the same time_t as ours. The host interface passes no time_t or off_t,
# so the binary contract with the host is the same either way.
set(MELTRIX_TIME_DEFINITIONS "")
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(MELTRIX_TIME_DEFINITIONS _TIME_BITS=64 _FILE_OFFSET_BITS=64)
  add_compile_definitions(${MELTRIX_TIME_DEFINITIONS})
endif()
