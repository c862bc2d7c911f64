# cmake -DFILE=path -P require_file.cmake: fails with a clear message when the file is missing.
if(NOT EXISTS "${FILE}")
  message(FATAL_ERROR "VardelSetup.exe packs ${FILE}, which is not built yet: build the x86_64 "
    "set-up tool first (cmake --preset win64 && cmake --build --preset win64 --target Quorvane), "
    "or point VARDEL_QUORVANE_X64 at it.")
endif()
