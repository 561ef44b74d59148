/*
 * Builds picture paths from folder, input stem and page, and finds those in a list that repeat or
 * are already taken.
 */
#include "load/PictureNames.h"

#include <map>

#include "PlatformCalls.h"
#include "input/InputStem.h"

std::string pictureName(const std::string& folder, const std::string& input, int32_t page,
                        ImageFormat format) {
    std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return base + inputStem(input) + "-page" + std::to_string(page) + "." +
           formatExtension(format);
}

std::vector<NameClash> nameClashes(const std::vector<std::string>& names,
                                   const std::vector<std::string>& inputsOfNames) {
    std::vector<NameClash> twice, existing;
    // The index that first gave a name, or (size_t)-1 once its clash is listed, so that a third
    // input adds nothing.
    std::map<std::string, size_t> firstOf;
    for (size_t i = 0; i < names.size(); ++i) {
        auto found = firstOf.emplace(names[i], i);
        if (!found.second) {
            size_t first = found.first->second;
            if (first != (size_t)-1) twice.push_back({names[i], inputsOfNames[first], inputsOfNames[i]});
            found.first->second = (size_t)-1;  // said once
            continue;
        }
        // Only a name's first appearance gets here, so a repeated name that also exists is in both
        // lists.
        if (nameTaken(names[i])) existing.push_back({names[i], "", ""});
    }
    twice.insert(twice.end(), existing.begin(), existing.end());
    return twice;
}
