#!/bin/sh
# The top-level Makefile's configure logic and package checks, on a scratch tree that has
# the real Makefile and scripts/deps.sh and a small CMake project:
#   - a configure that failed does not make the next make skip configuring;
#   - a cache made for another generator is dropped;
#   - make alone says which packages are missing;
#   - the real project's configure names the Debian package of a missing library and
#     says to run make deps.
#   configure_test.sh SOURCE-DIR SCRATCH-DIR
set -u
src=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/tree/scripts" "$scratch/bin"
cp "$src/Makefile" "$scratch/tree/"
cp "$src/scripts/deps.sh" "$scratch/tree/scripts/"
cat >"$scratch/tree/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(scratch NONE)
if(EXISTS ${CMAKE_SOURCE_DIR}/fail)
  message(FATAL_ERROR "this configure fails on purpose")
endif()
add_custom_target(built ALL COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/built)
CMAKE
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
run() {  # run NAME COMMAND...: output into $scratch/NAME.out, status into $status
  name=$1
  shift
  (cd "$scratch/tree" && "$@") >"$scratch/$name.out" 2>&1
  status=$?
}

# 1. A failed configure, then the cause goes: the next make configures and builds.
touch "$scratch/tree/fail"
run first make JOBS=2
[ $status -ne 0 ] || fail "a failing configure let make succeed"
grep -q "configuring build failed" "$scratch/first.out" || fail "no word of the failed configure"
rm "$scratch/tree/fail"
run second make JOBS=2
[ $status -eq 0 ] || fail "make after a failed configure: $(tail -n 3 "$scratch/second.out")"
[ -f "$scratch/tree/build/built" ] || fail "nothing was built after the failed configure"
run third make JOBS=2
[ $status -eq 0 ] || fail "a third make failed"

# 2. A cache of another generator: dropped, configured again.
if command -v ninja >/dev/null 2>&1; then
  rm -rf "$scratch/tree/build"
  run makefiles make JOBS=2 GENERATOR="Unix Makefiles"
  [ $status -eq 0 ] || fail "configure with Unix Makefiles: $(tail -n 3 "$scratch/makefiles.out")"
  run ninja make JOBS=2
  [ $status -eq 0 ] || fail "make after a generator change: $(tail -n 3 "$scratch/ninja.out")"
  [ -f "$scratch/tree/build/build.ninja" ] || fail "the build was not configured for Ninja"
fi

# 3. make alone names what is missing (here a package manager that knows of nothing).
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/dpkg-query"
chmod +x "$scratch/bin/dpkg-query"
run missing env PATH="$scratch/bin:$PATH" make JOBS=2
grep -q "deps: missing Debian packages:.* libmotif-dev" "$scratch/missing.out" ||
  fail "make did not name the missing packages: $(head -n 3 "$scratch/missing.out")"
grep -q "make deps" "$scratch/missing.out" || fail "make did not say to run make deps"

# 4. The real project without its libraries: one message naming their packages.
(cd "$scratch" && cmake -S "$src" -B "$scratch/real" -DCMAKE_FIND_ROOT_PATH=/nonexistent \
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY \
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY) >"$scratch/real.out" 2>&1
[ $? -ne 0 ] || fail "the project configured without its libraries"
tr '\n' ' ' <"$scratch/real.out" | grep -q "Missing Debian packages:.*libmotif-dev (Xm).*make deps" ||
  fail "no message naming the packages: $(grep -A3 -m1 Error "$scratch/real.out")"

if [ $failures -eq 0 ]; then
  rm -rf "$scratch"
  echo "passed"
  exit 0
fi
echo "$failures failure(s); outputs in $scratch"
exit 1
