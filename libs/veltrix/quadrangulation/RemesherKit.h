#pragma once

#include <cstddef>
#include <cstdint>

// The quad remesher's C interface. The records follow a fixed byte layout on x86-64 Linux; the driver fills them and
// the engine behind these calls reads them. Several remeshing contexts may run at once on different threads; the two
// callbacks are process-wide and find their job through the user pointer given to QRLib_startOneRemeshing.

extern "C" {

/// A polygon mesh: the input of one remeshing and the layout of its result.
struct QRLib_Mesh {
    /// x, y, z of every vertex.
    const float* m_points;
    int m_numPoints;
    /// Facet f uses corners m_faceBlocs[f] … m_faceBlocs[f + 1] − 1; the first offset is 0.
    const int* m_faceBlocs;
    /// The facet count plus 1.
    int m_numFaceBlocs;
    /// The vertex of every corner, facet after facet.
    const int* m_faceVertices;
    int m_numFaceVertices;
    const void* m_reserved0[2];
    int m_reserved1;
    /// x, y, z of each normal value; null when no normals are given.
    const float* m_normals;
    /// The normal value of every corner, in the order of m_faceVertices.
    const int* m_normalIndices;
    int m_numNormals;
    const void* m_reserved2;
    /// m_numColorChannels bytes for every vertex; null when no colours are given.
    const uint8_t* m_colors;
    /// 3 when no colours are given.
    int m_numColorChannels;
    const void* m_reserved3[2];
    int m_reserved4;
    const void* m_reserved5;
};

struct QRLib_RemeshSettings {
    int m_targetQuadCount;
    /// Always −1.
    float m_reservedScale;
    /// Positive: the edge length asked for, which overrides the quad count.
    float m_targetEdgeLength;
    bool m_adaptQuadCount;
    /// 0 uniform to 100 fully curvature-adapted.
    float m_adaptivity;
    /// An axis name such as "X" or "XZ", or null.
    const char* m_symmetry;
    bool m_switchA;
    /// −1 in job mode, +1 otherwise.
    int m_mode;
    bool m_switchB;
    uint8_t m_reserved0[4];
    bool m_useNormals;
    uint8_t m_reserved1;
    uint8_t m_reserved2;
    int m_reserved3;
};

/// A guide curve of m_numPoints points, x, y, z each.
struct QRLib_Curve {
    const float* m_points;
    int m_numPoints;
    int m_paramInt;
    float m_paramFloat;
};

static_assert(sizeof(QRLib_Mesh) == 152);
static_assert(offsetof(QRLib_Mesh, m_numPoints) == 8 && offsetof(QRLib_Mesh, m_faceBlocs) == 16);
static_assert(offsetof(QRLib_Mesh, m_numFaceBlocs) == 24 && offsetof(QRLib_Mesh, m_faceVertices) == 32);
static_assert(offsetof(QRLib_Mesh, m_numFaceVertices) == 40 && offsetof(QRLib_Mesh, m_normals) == 72);
static_assert(offsetof(QRLib_Mesh, m_normalIndices) == 80 && offsetof(QRLib_Mesh, m_numNormals) == 88);
static_assert(offsetof(QRLib_Mesh, m_colors) == 104 && offsetof(QRLib_Mesh, m_numColorChannels) == 112);
static_assert(sizeof(QRLib_RemeshSettings) == 56);
static_assert(offsetof(QRLib_RemeshSettings, m_targetEdgeLength) == 8);
static_assert(offsetof(QRLib_RemeshSettings, m_adaptQuadCount) == 12);
static_assert(offsetof(QRLib_RemeshSettings, m_adaptivity) == 16);
static_assert(offsetof(QRLib_RemeshSettings, m_symmetry) == 24 && offsetof(QRLib_RemeshSettings, m_switchA) == 32);
static_assert(offsetof(QRLib_RemeshSettings, m_mode) == 36 && offsetof(QRLib_RemeshSettings, m_switchB) == 40);
static_assert(offsetof(QRLib_RemeshSettings, m_useNormals) == 45 && offsetof(QRLib_RemeshSettings, m_reserved3) == 48);
static_assert(sizeof(QRLib_Curve) == 24 && offsetof(QRLib_Curve, m_paramFloat) == 16);

/// Progress in [0, 1] (2 is an idle notice, a negative value a failure with its message, which may be null). The
/// answer true lets the job go on; false asks it to stop. Called on the thread that runs QRLib_doQuadRemeshing.
typedef bool (*QRLib_ProgressCallback)(float progress, const char* message, void* user);
/// The finished result; it stays valid until its context ends.
typedef void (*QRLib_OutputCallback)(const QRLib_Mesh* result, void* user);

bool QRLib_isStarted();
bool QRLib_start(const char* host_name);
/// Stops the engine; contexts still open keep working.
bool QRLib_end();
/// A new remeshing context whose callbacks get `user` back, or null.
void* QRLib_startOneRemeshing(void* user);
void QRLib_endOneRemeshing(void* context);
void QRLib_setProgressCallback(QRLib_ProgressCallback callback);
void QRLib_setOutputCallback(QRLib_OutputCallback callback);
/// The context keeps the pointer: the record and its arrays must outlive QRLib_doQuadRemeshing.
bool QRLib_setInputMesh(const QRLib_Mesh* mesh, void* context);
bool QRLib_setRemeshSettings(const QRLib_RemeshSettings* settings, void* context);
bool QRLib_addCurve(const QRLib_Curve* curve, void* context);
/// Runs the job and returns when it has ended: true when it finished or was stopped, false when it failed.
bool QRLib_doQuadRemeshing(void* context);

} // extern "C"
