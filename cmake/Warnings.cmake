# One warning list for every target of the project; MELTRIX_WERROR makes any
# of them fail the build, as the test command does.
function(meltrix_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wnull-dereference
    -Wdouble-promotion -Wformat=2 $<$<BOOL:${MELTRIX_WERROR}>:-Werror>)
endfunction()

# GCC's flow-sensitive null check fires inside Asio's scheduler once it is
# inlined (its thread-info pointer is checked by a path GCC cannot follow):
# a false finding in a system header, so that one check is off for the code
# that runs Asio. Every other warning stays an error.
set(MELTRIX_ASIO_WARNING_OFF -Wno-null-dereference)
