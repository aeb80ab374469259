#version 450
// A valid kernel that computes nothing, with another group size than the real
// one: it passes every check of the module itself, so only a known answer can
// tell it from the real kernel.
layout(local_size_x = 64) in;

void main() {}
