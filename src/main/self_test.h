#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// The battery that --self-test runs: fixed checks of the pure policy,
// geometry and chunking functions on fixed values.
namespace SelfTest {

// One check; true when it holds.
using Check = std::function<bool()>;

// The checks, in the order they run.
const std::vector<Check>& battery();

// The number (counting from 1) of the first check that does not hold, or
// empty when all hold. No check after a failing one runs.
std::optional<size_t> firstFailure(const std::vector<Check>& checks);

// Writes the success line to standard output when every check holds;
// otherwise ends the process abnormally with nothing written.
void run(const std::vector<Check>& checks);

}  // namespace SelfTest
