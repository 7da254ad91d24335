// Compiles the shared kernels for AVX alone, with 256-bit vectors.
#define KERNEL_TARGET "avx"
#define KERNEL_VECTOR_BITS 256
#define KERNEL_TABLE kAvxKernels
#include "sculpt/kernels/lanes/KernelBuild.inl"
