/*
 * Builds the text and the counts of the library listing. It finds the catalogue for a location,
 * walks it in selector order, and inspects each file entry while its line is written. The paths
 * met on the way are collected, so that a later scan of the folder can tell which items the
 * selectors leave out. The closing summary is made from the same counters, so it has to come last.
 */
#include "tools/library/library_report.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "irprep/slot_display.h"
#include "library/builtin_catalogue.h"
#include "library/catalogue.h"
#include "tools/commands/text_width.h"
#include "tools/library/ir_file_check.h"
#include "tools/library/unlisted_items.h"

namespace tessary {
namespace {

// Columns wider than these are not padded further: one long name should not
// push every other line off the screen.
constexpr std::size_t kNameColumn = 32;
// Caps the id column and also the path column of the items not offered.
constexpr std::size_t kIdColumn = 48;

// "1 file", "3 files".
std::string counted(int count, const char* one, const char* many) {
  // Only a count of exactly 1 takes the singular, so zero reads "0 files".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string channelText(unsigned channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + " channels (folded to stereo)";
}

// Returns an empty string when no format was read, which the caller uses to leave out the
// brackets. The length is given only for a file that plays.
std::string formatText(const IrFileVerdict& verdict) {
  if (verdict.encoding.empty()) return {};
  std::string text = verdict.encoding;
  char rate[32];
  std::snprintf(rate, sizeof rate, ", %.0f Hz", verdict.sampleRate);
  text += rate;
  text += ", " + channelText(verdict.channels);
  if (verdict.plays) {
    char length[64];
    std::snprintf(length, sizeof length, ", %.2f s", verdict.seconds);
    text += length;
    // The two lengths differ only when the loader's limit cut the file, so an uncut file shows one
    // time.
    if (verdict.fileSeconds > verdict.seconds) {
      std::snprintf(length, sizeof length, " (cut from %.2f s)", verdict.fileSeconds);
      text += length;
    }
  }
  return text;
}

// Counts as well as describes: it raises the file and silent totals, so it must run exactly once
// for each entry. Built-ins return without touching either total.
std::string entryDetails(const IrEntry& entry, LibraryReport& report) {
  std::string details;
  if (entry.builtinIndex >= 0) {
    details = "plays   built-in, made at the host's rate";
  } else {
    ++report.files;
    const IrFileVerdict verdict = inspectIrFile(entry.path);
    const std::string format = formatText(verdict);
    if (verdict.plays) {
      // Padded to the eight characters of "SILENT  ", so that the details start in the same
      // column.
      details = "plays   " + format;
    } else {
      ++report.silent;
      details = "SILENT  " + verdict.problem + "; " + verdict.advice;
      if (!format.empty()) details += " (" + format + ")";
    }
  }
  // Tells the reader what to look for in the plug-in when its display shortens the name.
  const std::string shown = cutDisplayName(entry.name);
  if (shown != entry.name) details += ", shown as \"" + shown + "\"";
  return details;
}

// Goes over the entries twice, since the column widths must be known before the first line is
// written.
void appendPack(const std::string& heading, const IrPack& pack, LibraryReport& report,
                std::set<std::string>& offered) {
  report.text += heading + "\n";
  std::size_t nameWidth = 0;
  std::size_t idWidth = 0;
  for (const IrEntry& entry : pack.entries) {
    // With names 10 and 40 columns wide the column becomes 32: the short one gets 22 spaces, and
    // the long one runs past the column uncut.
    nameWidth = std::max(nameWidth, std::min(displayWidth(entry.name), kNameColumn));
    idWidth = std::max(idWidth, std::min(displayWidth(entry.id), kIdColumn));
  }
  for (const IrEntry& entry : pack.entries) {
    ++report.entries;
    // Entries without a path have nothing on disk to be matched against.
    if (!entry.path.empty()) offered.insert(entry.path);
    report.text += "  " + padToWidth(entry.name, nameWidth) + "  " + padToWidth(entry.id, idWidth) + "  " +
                   entryDetails(entry, report) + "\n";
  }
}

std::string locationText(const LibraryLocation& location) {
  std::string text = "library folder  ";
  if (location.root.empty()) {
    text += "none found: built-in IRs only; looked for";
    for (const std::string& candidate : location.candidates) text += "\n  " + candidate;
  } else {
    text += location.root;
  }
  if (!location.pluginFolder.empty()) text += "\nplug-in folder  " + location.pluginFolder;
  return text + "\n";
}

}  // namespace

LibraryReport makeLibraryReport(const LibraryLocation& location, bool listUnlisted) {
  LibraryReport report;
  report.text = locationText(location) + "\n";
  IrLibrary library;
  buildLibraryAt(library, location.root);

  // Category, type, pack and entry in selector order: the order the selectors step through.
  std::set<std::string> offered;
  // The row indexes both the library and the category names, so the two must keep the same order.
  for (std::size_t row = 0; row < library.categories.size(); ++row) {
    for (const IrType& type : library.categories[row]) {
      for (const IrPack& pack : type.packs) {
        appendPack(std::string(kCategoryNames[row]) + " / " + type.name + " / " + pack.name, pack, report,
                   offered);
      }
    }
  }

  // Must wait until every pack has been appended; a path not yet in the set could be taken for one
  // the selectors leave out.
  const std::vector<UnlistedItem> unlisted = unlistedItems(location.root, offered);
  report.unlisted = static_cast<int>(unlisted.size());
  report.unreadable = static_cast<int>(std::count_if(
      unlisted.begin(), unlisted.end(), [](const UnlistedItem& item) { return item.unreadable; }));
  // The counts above are taken even when the list is not wanted, because the summary mentions them
  // either way.
  if (listUnlisted && !unlisted.empty()) {
    report.text += "\nnot offered by the selectors\n";
    std::size_t width = 0;
    for (const UnlistedItem& item : unlisted) {
      width = std::max(width, std::min(displayWidth(item.path), kIdColumn));
    }
    for (const UnlistedItem& item : unlisted) {
      report.text += "  " + padToWidth(item.path, width) + "  " + item.reason + "\n";
    }
  }

  // With 12 entries, 10 of them files and 2 silent, the line reads "12 entries (2 built-in, 10
  // files): 8 files play, 2 silent".
  const int playable = report.files - report.silent;
  report.text += "\n" + counted(report.entries, "entry", "entries") + " (" +
                 std::to_string(report.entries - report.files) + " built-in, " +
                 counted(report.files, "file", "files") +
                 "): " + counted(playable, "file plays", "files play") + ", " +
                 std::to_string(report.silent) + " silent";
  if (report.unlisted > 0) {
    report.text += "; " + counted(report.unlisted, "item", "items") + " on disk not offered";
    // Collected first so that the brackets appear only around something, as in "3 items on disk
    // not offered (1 folder cannot be read; --all lists them)".
    std::vector<std::string> notes;
    if (report.unreadable > 0)
      notes.push_back(counted(report.unreadable, "folder", "folders") + " cannot be read");
    if (!listUnlisted) notes.push_back("--all lists them");
    for (std::size_t i = 0; i < notes.size(); ++i) report.text += (i == 0 ? " (" : "; ") + notes[i];
    if (!notes.empty()) report.text += ")";
  }
  report.text += "\n";
  return report;
}

}  // namespace tessary
