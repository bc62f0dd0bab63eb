# Sanitizers apply to the whole build, so the plug-in, the host stand-in and
# the programs that load them share one runtime.
if(MELTRIX_SANITIZE)
  add_compile_options(-fsanitize=${MELTRIX_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${MELTRIX_SANITIZE})
endif()
