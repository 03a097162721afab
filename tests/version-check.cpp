// The header's version macros, in C++: the project's version (given by the
// build as VI_TEST_MAJOR, _MINOR, _MICRO), in constant expressions and #if.
#include <virtualinput.hpp>

static_assert(VIRTUAL_INPUT_MAJOR_VERSION == VI_TEST_MAJOR, "major");
static_assert(VIRTUAL_INPUT_MINOR_VERSION == VI_TEST_MINOR, "minor");
static_assert(VIRTUAL_INPUT_MICRO_VERSION == VI_TEST_MICRO, "micro");
static_assert(VIRTUAL_INPUT_CHECK_VERSION(VI_TEST_MAJOR, VI_TEST_MINOR, VI_TEST_MICRO), "this one");
static_assert(VIRTUAL_INPUT_CHECK_VERSION(VI_TEST_MAJOR - 1, 99, 99), "an older one");
static_assert(!VIRTUAL_INPUT_CHECK_VERSION(VI_TEST_MAJOR, VI_TEST_MINOR, VI_TEST_MICRO + 1), "newer");
static_assert(!VIRTUAL_INPUT_CHECK_VERSION(VI_TEST_MAJOR, VI_TEST_MINOR + 1, 0), "newer");
static_assert(!VIRTUAL_INPUT_CHECK_VERSION(VI_TEST_MAJOR + 1, 0, 0), "newer");

#if !VIRTUAL_INPUT_CHECK_VERSION(1, 0, 0)
#error "VIRTUAL_INPUT_CHECK_VERSION does not work in #if"
#endif

constexpr bool check_version_in_cxx = VIRTUAL_INPUT_CHECK_VERSION(1, 0, 0);
static_assert(check_version_in_cxx, "1.0.0");
