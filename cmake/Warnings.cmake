# One warning list for every target of the project.
function(meltrix_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wnull-dereference
    -Wdouble-promotion -Wformat=2)
endfunction()
