#pragma once
// The plug-in's own URIs. Written once: hosts store them in projects and
// presets, so none of them may ever change.

namespace tessary::lv2 {

inline constexpr const char* kPluginUri = "urn:bravelund:tessary";
// Slot A's file property; B, C and D replace the letter.
inline constexpr const char* kSlotFileUris[] = {
    "urn:bravelund:tessary#slot_a_file", "urn:bravelund:tessary#slot_b_file",
    "urn:bravelund:tessary#slot_c_file", "urn:bravelund:tessary#slot_d_file"};
// State keys: the parameters as a state chunk, and per slot its Source and the
// library id of its file (the path itself is saved under the file property).
inline constexpr const char* kStateParametersUri = "urn:bravelund:tessary#parameters";
inline constexpr const char* kStateSourceUris[] = {
    "urn:bravelund:tessary#slot_a_source", "urn:bravelund:tessary#slot_b_source",
    "urn:bravelund:tessary#slot_c_source", "urn:bravelund:tessary#slot_d_source"};
inline constexpr const char* kStateFileIdUris[] = {
    "urn:bravelund:tessary#slot_a_file_id", "urn:bravelund:tessary#slot_b_file_id",
    "urn:bravelund:tessary#slot_c_file_id", "urn:bravelund:tessary#slot_d_file_id"};
// A preset's URI is this followed by the program's name in lower case, blanks as "-".
inline constexpr const char* kPresetUriPrefix = "urn:bravelund:tessary#preset-";

}  // namespace tessary::lv2
