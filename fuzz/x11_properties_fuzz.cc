// The X11 backend's reading of what windows say about themselves: window
// property values of any format and bytes (WM_CLASS, _NET_WM_PID,
// _NET_WM_WINDOW_OPACITY, WM_STATE, the application id strings), and the
// naming of an application from them together with a desktop entry file
// on disk. Whatever a client writes, the decoders keep to their ranges and
// names reach the host as valid UTF-8.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/x11/app_catalog.h"
#include "platform/x11/property_values.h"
#include "private_data_home.h"
#include "require.h"
#include "text/utf8_repair.h"

namespace fs = std::filesystem;

namespace {

// Format and bytes are chosen independently, so the decoders also see lengths that do not fit the
// declared format.
struct Property {
  uint8_t format;
  std::vector<uint8_t> bytes;
  PropertyBytes view() const { return PropertyBytes(bytes.data(), bytes.size()); }
};

Property property(FuzzedDataProvider& in) {
  // Mostly the formats a server sends, sometimes anything.
  static constexpr uint8_t kFormats[] = {8, 16, 32, 0};
  // Index 3 selects the 0 entry, which is then replaced by an arbitrary byte that may again be 8,
  // 16 or 32.
  uint8_t format = kFormats[in.ConsumeIntegralInRange<size_t>(0, 3)];
  if (format == 0) format = in.ConsumeIntegral<uint8_t>();
  // ConsumeBytes returns fewer bytes when the input runs out, so the property may be shorter than
  // length.
  const auto length = in.ConsumeIntegralInRange<size_t>(0, 64);
  return Property{format, in.ConsumeBytes<uint8_t>(length)};
}

void checkDecoders(const Property& p) {
  const auto words = propertyWords(p.format, p.view());
  if (p.format != 32) {
    require(words.empty(), "only format 32 holds words");
  } else {
    // Trailing bytes that do not fill a word are dropped: 10 bytes give 2 words.
    require(words.size() == p.bytes.size() / 4, "every whole word is read");
    // The words' storage must hold the same bytes as the input, so no byte reordering is allowed.
    require(words.empty() || std::memcmp(words.data(), p.bytes.data(), words.size() * 4) == 0,
            "words are read as the server sent them");
  }
  const std::string text = propertyText(p.format, p.view());
  // Format 8 text keeps the byte count, NULs and invalid UTF-8 included; every other format yields
  // an empty string.
  require(p.format == 8 ? text.size() == p.bytes.size() : text.empty(), "only format 8 is text");

  const WmClassNames names = wmClassNames(p.format, p.view());
  for (const std::string* name : {&names.instance, &names.className}) {
    require(validUtf8(*name), "WM_CLASS names are valid UTF-8");
    require(name->find('\0') == std::string::npos, "WM_CLASS names hold no NUL");
  }

  // For example, format 32 with 3 bytes has no first word, so opacity and WM_STATE must both be
  // absent.
  const bool word = p.format == 32 && p.bytes.size() >= 4;
  const auto opacity = opacityValue(p.format, p.view());
  require(opacity.has_value() == word, "opacity is read from a first word");
  if (opacity) require(*opacity >= 0 && *opacity <= 1, "opacity is a fraction");
  require(wmStateValue(p.format, p.view()).has_value() == word,
          "WM_STATE is read from a first word");
  const auto pid = netWmPidValue(p.format, p.view());
  // A pid may be absent even when a word is present, but a present pid needs a word and must be
  // positive.
  if (pid) require(word && *pid > 0, "_NET_WM_PID names a possible process");
}

const fs::path& entryFile() {
  // Created once per process; each run truncates and rewrites this same file.
  static const fs::path file = privateApplicationsDir() / "fuzzed.desktop";
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Property wmClass = property(in);
  const Property gtkId = property(in);
  const Property kdeFile = property(in);
  const Property pid = property(in);
  for (const Property* p : {&wmClass, &gtkId, &kdeFile, &pid}) checkDecoders(*p);

  ClientInfo info;
  const WmClassNames names = wmClassNames(wmClass.format, wmClass.view());
  info.wmInstance = names.instance;
  info.wmClass = names.className;
  info.gtkApplicationId = propertyText(gtkId.format, gtkId.view());
  info.kdeDesktopFile = propertyText(kdeFile.format, kdeFile.view());
  info.pid = netWmPidValue(pid.format, pid.view());

  // An entry that may claim the window's class.
  std::ofstream(entryFile(), std::ios::binary | std::ios::trunc)
      << "[Desktop Entry]\nType=Application\nExec=app\nStartupWMClass=" << info.wmClass << "\n"
      << in.ConsumeRemainingBytesAsString();

  AppCatalog catalog;
  const std::string identifier = catalog.identifierFor(info);
  const std::string name = catalog.nameFor(identifier, info);
  require(validUtf8(identifier) && validUtf8(name), "names reach the host as valid UTF-8");
  // The order of these branches is the precedence: a non-empty GTK id decides the identifier after
  // repair, even when a KDE file and a class are also present.
  if (!info.gtkApplicationId.empty())
    require(identifier == repairUtf8(info.gtkApplicationId), "the GTK application id comes first");
  else if (!info.kdeDesktopFile.empty())
    require(identifier == repairUtf8(info.kdeDesktopFile), "the KDE desktop file comes next");
  else
    require(identifier.empty() == info.wmClass.empty(), "a window with a class has a name");
  return 0;
}
