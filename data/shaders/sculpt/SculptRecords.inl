#pragma once

// The records through which the culling and drawing programs reach a sculpted surface. Twins:
// sculpt/mesher/SurfaceChunk.h (FlatOctreeNode, MeshDesc), sculpt/render/tests/HeapVertex.h (HeapVertex) and
// sculpt/render/SculptLayerInstance.h (LayerInstanceParams).

%extension_vk GL_EXT_scalar_block_layout : require
%extension_vk GL_EXT_buffer_reference : require
%extension_vk GL_EXT_shader_explicit_arithmetic_types_int64 : require

const uint kLevelCount = 4u;
const uint kSubMeshCount = 7u;
const int kNoMeshDesc = -1;
const int kBlockSize = 8;
const int kDomainExtent = 1 << 19;
const uint kKeyFieldBits = 17u;
const uint kKeyFieldMask = (1u << kKeyFieldBits) - 1u;
const uint kChildCountShift = 28u;
const float kHeapStepsPerVoxel = 512.0;

struct FlatOctreeNode {
    uint64_t key;
    uint children;
    int meshDescIndex[7];
};

struct MeshDesc {
    uint64_t key;
    uint countAndLevel;
    uint vertexCount;
    uint firstVertex;
    uint indexCount;
    uint firstIndex;
    uint vertexHeapIndex;
    uint indexHeapIndex;
    float boundsMin[3];
    float boundsMax[3];
    uint cullData[12];
    uint reserved;
};

struct LayerInstanceParams {
    uint booleanOperandCount; // The marked layers that act on this one, in Buffer_CsgSubtracts.
    int booleanOperandFirst;
    uint booleanTargetCount; // The layers that this marked one acts on.
    int booleanTargetFirst;
    mat4 voxelFromScene;
    mat4 sceneFromVoxel;
    mat4 clipFromVoxel; // Written by CopySculptLayerInstanceParams for the view being drawn.
    vec3 specularF0;
    float metallic;
    vec3 baseColor;
    float opacity; // How much baseColor covers the painted colours.
    vec3 emissive;
    float emissiveFactor;
    float roughness;
    uint gpuScratch[14];
    vec3 voxelBoundsMin;
    vec3 voxelBoundsMax;
    float selected;
    uint flags;
    uint mode; // The role of the painted colours: 0 none, 1 diffuse, 2 emissive.
    float voxelScale;
    uint padding0;
    uint64_t rootIndexAddress;
    uint rootCount;
    uint padding1;
    uint64_t rootNodeTableAddress;
    uint rootNodeTableCapacity;
    uint padding2;
    int firstAabb;
    uint padding3;
    // The warp that the instance shows before it is applied; see sculpt/SculptWarp.inl.
    uint firstDeformer;
    float kelvinletStiffness;
    float kelvinletCompressibility;
    float innerRadius;
    float outerRadius;
    uint deformerCount;
    float toolStrength;
    float toolFalloff;
    uint toolApplying;
    uint toolActiveLayerOnly;
    uint toolMoveTool;
    uint zero;
    float deformReach; // Written by CopySculptLayerInstanceParams, in voxels.
    uint toolUseKelvinlets;
    uint toolShape;
    float toolIntegratorMaxError;
    uint objectIndex;
    uint highlightFlags;
};

const uint kPaintIsDiffuse = 1u;
// The highlight flags of layers that a live boolean preview marks to subtract or to intersect.
const uint kBooleanPreviewFlags = 0x100u | 0x200u;

// What CreateTransvoxelDrawArgs works out for each instance: 24 bytes.
struct LodFrame {
    vec3 eyeInVoxels;
    float pixelsPerRadian; // The focal length in pixels.
    uint mirrored;         // The instance turns the winding of its triangles.
    uint unused;
};

struct DynamicArray {
    uint count;
    uint capacity;
    uint64_t address;
};

struct HeapDrawLists {
    DynamicArray cw;
    DynamicArray ccw;
    DynamicArray merged;
    uint64_t mergeDispatchArgs;
    uint64_t mergedDrawArgs;
};

// An octree entry: the instance, the node's place in the flat-octree heap, and flags.
%buffer_reference OctreeEntries(scalar, align = 4) { uvec3 at[]; }
%buffer_reference DispatchArgs(scalar, align = 4) { uvec3 groups; }
%buffer_reference RootIndices(scalar, align = 4) { uint at[]; }

// The first 20 bytes are an indexed indirect draw; the rest tell the draw what it draws.
struct DrawRecord {
    uint indexCount;
    uint instanceCount;
    uint firstIndex;
    int vertexOffset;
    uint firstInstance;
    uint meshDesc;
    uint instance;
    uint unused;
};
%buffer_reference DrawRecords(scalar, align = 4) { DrawRecord at[]; }

vec3 blockOrigin(uint64_t key) {
    uvec3 fields = uvec3(uint(key), uint(key >> kKeyFieldBits), uint(key >> (2u * kKeyFieldBits))) & kKeyFieldMask;
    return vec3(ivec3(fields) * kBlockSize - kDomainExtent);
}

uint meshDescLevel(MeshDesc desc) {
    return (desc.countAndLevel >> 16u) & 0xFFu;
}
