# Read by CMake after its own rules for the compiler it took orxfortran
# for (LLVM's Fortran, whose spellings orxfortran does not take): the
# driver's own spellings for preprocessing and for the module directory.
set(CMAKE_Fortran_PREPROCESS_SOURCE
    "<CMAKE_Fortran_COMPILER> -prepx <DEFINES> <INCLUDES> <FLAGS> -E <SOURCE> -o <PREPROCESSED_SOURCE>")
set(CMAKE_Fortran_COMPILE_OPTIONS_PREPROCESS_ON "-prepx")
set(CMAKE_Fortran_COMPILE_OPTIONS_PREPROCESS_OFF "-noprepx")
set(CMAKE_Fortran_MODDIR_FLAG "-J")
