# QEL_FUZZ: a separate clang tree for the libFuzzer harnesses in tests/fuzz.
# Everything is compiled with coverage and AddressSanitizer/UBSan hooks; only
# the harnesses link libFuzzer's main, so the libraries stay usable.
option(QEL_FUZZ "Build the libFuzzer harnesses (clang only; use a build tree of its own)" OFF)

if(QEL_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "QEL_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    # Undefined behaviour stops the run like a crash, so the fuzzer keeps the input.
    # clang 14 cannot emit the "function" check's prologue data for coroutines
    # next to coverage counters ("Cannot represent a difference across sections").
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
