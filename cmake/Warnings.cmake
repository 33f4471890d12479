# Project-wide warning and sanitizer flags, applied to our own targets only.
function(corvane_target_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wno-unused-parameter)
  if(CORVANE_WERROR)
    # GCC 12's -Wrestrict misfires inside std::string at -O3 (Release);
    # it stays a warning there so benchmark builds keep -Werror.
    target_compile_options(${target} PRIVATE -Werror $<$<AND:$<CXX_COMPILER_ID:GNU>,$<CONFIG:Release>>:-Wno-error=restrict>)
  endif()
endfunction()

if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Drawing runs on several threads: its tests also run under ThreadSanitizer.
if(CORVANE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
