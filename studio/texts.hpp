#pragma once

// The interface texts that the studio adds around its fixed widgets: short,
// Russian, in one place so that they read alike.
namespace texts {

}  // namespace texts
