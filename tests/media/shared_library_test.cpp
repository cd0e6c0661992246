// Libraries loaded when first needed: a missing library or function must
// come back as a reason naming it, never as a crash on a null function.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "shared_library.h"

namespace {

struct MathApi {
  double (*cos)(double) = nullptr;
  double (*sin)(double) = nullptr;
};

TEST(SharedLibrary, LoadsWhatIsThereAndNamesWhatIsNot) {
  std::string why;
  media::SharedLibrary missing;
  EXPECT_FALSE(missing.Open("libquavette-no-such-library.so.7", why));
  EXPECT_NE(why.find("libquavette-no-such-library.so.7"), std::string::npos) << why;
  double (*fn)(double) = nullptr;
  EXPECT_FALSE(missing.Bind("cos", fn, why));
  EXPECT_EQ(fn, nullptr);

  media::SharedLibrary math;
  ASSERT_TRUE(math.Open("libm.so.6", why)) << why;
  EXPECT_FALSE(math.Bind("quavette_no_such_function", fn, why));
  EXPECT_EQ(why, "libm.so.6 lacks quavette_no_such_function");
  ASSERT_TRUE(math.Bind("cos", fn, why));
  EXPECT_EQ(fn(0.0), 1.0);
}

TEST(SharedLibrary, AnApiIsWholeOrAbsentWithItsReason) {
  const auto bindAll = [](const char* second) {
    return [second](const media::SharedLibrary& lib, MathApi& api, std::string& why) {
      return lib.Bind("cos", api.cos, why) && lib.Bind(second, api.sin, why);
    };
  };
  const media::BoundApi<MathApi> whole("libm.so.6", bindAll("sin"));
  std::string why;
  const MathApi* api = whole.Get(&why);
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->sin(0.0), 0.0);

  const media::BoundApi<MathApi> partial("libm.so.6", bindAll("quavette_sine"));
  EXPECT_EQ(partial.Get(&why), nullptr);
  EXPECT_EQ(why, "libm.so.6 lacks quavette_sine");

  const media::BoundApi<MathApi> absent("libquavette-no-such-library.so.7", bindAll("sin"));
  EXPECT_EQ(absent.Get(nullptr), nullptr);  // no reason asked for
  EXPECT_EQ(absent.Get(&why), nullptr);
  EXPECT_NE(why.find("libquavette-no-such-library.so.7"), std::string::npos) << why;
}

}  // namespace
