/*
 * Checks the table of web files built into the program: that the page is there with its scripts,
 * that lookup compares paths literally, and how a content type follows from a path.
 */
#include "shell/embedded.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zr::shell::find_embedded;
using zr::shell::kWebAssets;

TEST(EmbeddedAssets, TheBuiltInterfaceIsCompiledIn) {
  const auto* index = find_embedded(kWebAssets, "/index.html");
  ASSERT_NE(index, nullptr);
  // Built from pointer and size, so it does not depend on a terminating zero after the data.
  const std::string html(reinterpret_cast<const char*>(index->data), index->size);
  EXPECT_NE(html.find("<title>Zentavrill Ridivedaza</title>"), std::string::npos);
  EXPECT_NE(html.find("id=\"root\""), std::string::npos);
  // Every script the page names is in the table too.
  for (std::size_t i = 0; i < kWebAssets.count; ++i) {
    const std::string path = kWebAssets.files[i].path;
    // The length test comes first because size() - 3 is unsigned and would wrap for a shorter
    // path. Table paths start with a slash, so "." + path is the relative form looked for in the
    // page.
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".js") == 0) {
      EXPECT_NE(html.find("." + path), std::string::npos) << path;
    }
  }
}

TEST(EmbeddedAssets, LookupIsExact) {
  // Nothing is normalized: letter case, a doubled slash or a dot segment each make a path unknown,
  // even where a file system would find the same file.
  for (const char* path : {"index.html", "/INDEX.HTML", "/index.html/", "/./index.html", "//index.html",
                           "/assets/../index.html", ""})
    EXPECT_EQ(find_embedded(kWebAssets, path), nullptr) << path;
}

TEST(EmbeddedAssets, ContentTypeByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  // Only a dot in the last component starts an extension, so the one in "/dir.d/noext" does not
  // count and the general binary type is used.
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/a-1234abcd.js", "text/javascript; charset=utf-8"},
      {"/assets/a.css", "text/css; charset=utf-8"},
      {"/f.woff2", "font/woff2"},
      {"/s.mp3", "audio/mpeg"},
      {"/icon.svg", "image/svg+xml"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::shell::content_type_for(c.path), c.type) << c.path;
}

}  // namespace
