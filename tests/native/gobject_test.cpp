// The owning handles for GLib values that are not GObjects: a GVariant built for the web view and
// the bytes of an answer must be given back exactly once, whether the constructor handed over a
// floating reference or a full one.

#include <gtest/gtest.h>

#include "shell/gobject.h"

namespace {

// Data whose release is counted: the variant or bytes made from it give it back when their last
// reference goes.
struct Watched {
  int released = 0;
  char text[6] = "batch";
  static void release(gpointer data) { ++static_cast<Watched*>(data)->released; }
};

GVariant* floating_string(Watched& watched) {
  return g_variant_new_from_data(G_VARIANT_TYPE_STRING, watched.text, sizeof watched.text, FALSE,
                                 Watched::release, &watched);
}

TEST(GVariantRef, OwnsWhatItAdoptsFloatingOrNotAndGivesItBackOnce) {
  struct Case {
    const char* what;
    GVariant* (*make)(Watched&);
  } cases[] = {
      {"a floating reference (a constructor's or a builder's)", floating_string},
      {"a full reference (a transfer-full return value)",
       [](Watched& watched) { return g_variant_ref_sink(floating_string(watched)); }},
  };
  for (const auto& c : cases) {
    Watched watched;
    {
      auto held = shell::GVariantRef::adopt(c.make(watched));
      ASSERT_TRUE(held) << c.what;
      EXPECT_FALSE(g_variant_is_floating(held.get())) << c.what;
      EXPECT_STREQ(g_variant_get_string(held.get(), nullptr), "batch") << c.what;
      EXPECT_EQ(watched.released, 0) << c.what;
    }
    EXPECT_EQ(watched.released, 1) << c.what;
  }
}

TEST(GVariantRef, AVariantInsideABuilderLivesUntilBothHaveGivenItBack) {
  Watched watched;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  {
    auto item = shell::GVariantRef::adopt(floating_string(watched));
    g_variant_builder_add(&builder, "{sv}", "batch", item.get());
  }
  EXPECT_EQ(watched.released, 0);
  auto arguments = shell::GVariantRef::adopt(g_variant_builder_end(&builder));
  EXPECT_FALSE(g_variant_is_floating(arguments.get()));
  // Read as the web view reads a call's arguments.
  GVariant* child = g_variant_lookup_value(arguments.get(), "batch", G_VARIANT_TYPE_STRING);
  ASSERT_NE(child, nullptr);
  EXPECT_STREQ(g_variant_get_string(child, nullptr), "batch");
  g_variant_unref(child);
  arguments.reset();
  EXPECT_EQ(watched.released, 1);
}

TEST(GVariantRef, RetainAddsAReferenceOfItsOwnAndMovesHandOverWithoutOne) {
  Watched watched;
  GVariant* borrowed = g_variant_ref_sink(floating_string(watched));
  {
    auto held = shell::GVariantRef::retain(borrowed);
    shell::GVariantRef moved = std::move(held);
    EXPECT_FALSE(held);
    EXPECT_EQ(moved.get(), borrowed);
  }
  EXPECT_EQ(watched.released, 0);
  g_variant_unref(borrowed);
  EXPECT_EQ(watched.released, 1);
}

TEST(GBytesRef, GivesBackWhatItAdoptsAndKeepsWhatItRetains) {
  Watched watched;
  GBytes* bytes = g_bytes_new_with_free_func(watched.text, 5, Watched::release, &watched);
  {
    auto retained = shell::GBytesRef::retain(bytes);
    auto adopted = shell::GBytesRef::adopt(bytes);
    shell::GBytesRef moved;
    moved = std::move(adopted);
    EXPECT_FALSE(adopted);
    EXPECT_EQ(g_bytes_get_size(moved.get()), 5u);
    moved.reset();
    EXPECT_EQ(watched.released, 0);
  }
  EXPECT_EQ(watched.released, 1);
}

}  // namespace
