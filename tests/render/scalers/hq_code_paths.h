// The code paths of the hq kernels' general case, for tests that run each path
// this processor has on its own: the baseline always, SSE4.1 where it is there.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "render/scalers/hq_common.h"

namespace hqtest {

inline std::vector<HqCodePath> CodePaths()
{
    std::vector<HqCodePath> paths = {HqCodePath::Baseline};
    if (SCALER_HqBestCodePath() == HqCodePath::Sse41)
        paths.push_back(HqCodePath::Sse41);
    return paths;
}

inline const char* CodePathName(HqCodePath path)
{
    return path == HqCodePath::Sse41 ? "SSE4.1 path" : "baseline path";
}

// Runs check once on every path, the kernels set to it, and leaves the path the
// kernels had.
template <typename Check> void ForEachCodePath(Check&& check)
{
    const HqCodePath saved = scaler_hq_code_path;
    for (HqCodePath path : CodePaths()) {
        SCOPED_TRACE(CodePathName(path));
        scaler_hq_code_path = path;
        check();
    }
    scaler_hq_code_path = saved;
}

} // namespace hqtest
