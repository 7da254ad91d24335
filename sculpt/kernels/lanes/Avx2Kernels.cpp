// Compiles the shared kernels for AVX2 and FMA, with 256-bit vectors.
#define KERNEL_TARGET "avx2,fma"
#define KERNEL_VECTOR_BITS 256
#define KERNEL_TABLE kAvx2Kernels
#include "sculpt/kernels/lanes/KernelBuild.inl"
