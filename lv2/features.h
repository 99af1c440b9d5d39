#pragma once
// The data of a feature the host offers, by its URI.

#include <cstring>

#include <lv2/core/lv2.h>

namespace tessary::lv2 {

// Any thread the host hands features to: the feature's data, or null when the host
// does not offer it.
inline const void* featureData(const LV2_Feature* const* features, const char* uri) {
  for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
    if (std::strcmp(features[i]->URI, uri) == 0) return features[i]->data;
  return nullptr;
}

}  // namespace tessary::lv2
