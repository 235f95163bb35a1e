# The libraries and programs the build needs, each with the Debian package that brings it.
# Every one is looked for before anything else is configured, so that a missing package
# stops the configure with one message naming all of them (`make deps` installs them).
#
# qel_need(LIBRARY|PROGRAM <name> <package>) notes a need; qel_check_needs() reports.
set(QEL_MISSING_PACKAGES "")

macro(qel_need kind name package)
  string(MAKE_C_IDENTIFIER "QEL_NEED_${name}" _qel_var)
  if("${kind}" STREQUAL "LIBRARY")
    find_library(${_qel_var} NAMES ${name})
  else()
    find_program(${_qel_var} NAMES ${name})
  endif()
  if(NOT ${_qel_var})
    list(APPEND QEL_MISSING_PACKAGES "${package} (${name})")
  endif()
endmacro()

macro(qel_check_needs)
  if(QEL_MISSING_PACKAGES)
    list(REMOVE_DUPLICATES QEL_MISSING_PACKAGES)
    list(JOIN QEL_MISSING_PACKAGES ", " _qel_list)
    message(FATAL_ERROR "Missing Debian packages: ${_qel_list}.\n"
            "Run `make deps` to install them (through sudo when not root), then `make` again.")
  endif()
endmacro()

qel_need(PROGRAM pkg-config pkg-config)
qel_need(LIBRARY X11 libx11-dev)
qel_need(LIBRARY Xt libxt-dev)
qel_need(LIBRARY Xext libxext-dev)
qel_need(LIBRARY Xm libmotif-dev)
qel_need(LIBRARY GLw libglw1-mesa-dev)
qel_need(LIBRARY GL libgl-dev)
qel_need(LIBRARY GLU libglu1-mesa-dev)
qel_need(LIBRARY Xmu libxmu-dev)
qel_need(LIBRARY jpeg libjpeg62-turbo-dev)
qel_need(LIBRARY tiff libtiff-dev)
qel_need(LIBRARY png libpng-dev)
qel_need(LIBRARY freetype libfreetype-dev)
qel_need(LIBRARY Xtst libxtst-dev)
qel_need(LIBRARY Xfixes libxfixes-dev)
qel_need(LIBRARY Xcomposite libxcomposite-dev)
qel_need(LIBRARY xml2 libxml2-dev)
qel_need(LIBRARY curl libcurl4-openssl-dev)
qel_need(LIBRARY gtest libgtest-dev)
qel_need(LIBRARY gmock libgmock-dev)
if(QEL_BENCH AND NOT QEL_SANITIZE AND NOT QEL_FUZZ)
  qel_need(LIBRARY benchmark libbenchmark-dev)
endif()
if(QEL_FUZZ)
  # libFuzzer's runtime comes with the compiler's runtime libraries.
  include(CheckCXXSourceCompiles)
  if(NOT QEL_HAVE_LIBFUZZER)
    unset(QEL_HAVE_LIBFUZZER CACHE)  # looked for again once the package is there
  endif()
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles(
    "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
    QEL_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(NOT QEL_HAVE_LIBFUZZER)
    list(APPEND QEL_MISSING_PACKAGES "libclang-rt-14-dev (libFuzzer)")
  endif()
endif()
qel_check_needs()
