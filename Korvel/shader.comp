#version 450
// Placeholder kernel.
layout(local_size_x = 256) in;
void main() {}
