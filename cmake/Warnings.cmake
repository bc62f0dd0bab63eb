# One warning list for every target of the project; MELTRIX_WERROR makes any
# of them fail the build, as the test command does.
function(meltrix_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wnull-dereference
    -Wdouble-promotion -Wformat=2 $<$<BOOL:${MELTRIX_WERROR}>:-Werror>)
endfunction()
