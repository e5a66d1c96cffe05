// One include, named by the build (tests/CMakeLists.txt), compiled with the
// include roots of one floor: a header of a floor above it must not be
// found, one of a floor below must.
#include KENROW_FLOOR_HEADER
