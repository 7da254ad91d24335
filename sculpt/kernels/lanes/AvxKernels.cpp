#define KERNEL_TARGET "avx"
#define KERNEL_TABLE kAvxKernels
#include "sculpt/kernels/lanes/KernelBuild.inl"
