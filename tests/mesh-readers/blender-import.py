# Imports a file with Blender's own importer and prints what a user would see of it as one JSON line after "SCENE ".
# Run as: blender --background --factory-startup --python blender-import.py -- FILE
import json
import sys

import numpy

# Debian 12's numpy 1.24 has no numpy.bool, which Blender 3.4's glTF importer uses.
numpy.bool = bool

import bmesh
import bpy
from mathutils import Vector

path = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)
extension = path.rsplit(".", 1)[-1].lower()
if extension in ("glb", "gltf"):
    bpy.ops.import_scene.gltf(filepath=path)
elif extension == "fbx":
    bpy.ops.import_scene.fbx(filepath=path)
elif extension == "obj":
    bpy.ops.wm.obj_import(filepath=path)
else:
    raise SystemExit("no importer for " + path)

objects = []
for obj in bpy.context.scene.objects:
    entry = {"name": obj.name, "type": obj.type, "parent": obj.parent.name if obj.parent else None}
    if obj.type == "MESH":
        mesh = obj.data
        corners = [obj.matrix_world @ Vector(c) for c in obj.bound_box]
        # Closed and two-manifold: every edge between exactly two faces, none on a border.
        shape = bmesh.new()
        shape.from_mesh(mesh)
        open_edges = sum(1 for e in shape.edges if e.is_boundary)
        nonmanifold_edges = sum(1 for e in shape.edges if not e.is_manifold)
        shape.free()
        # Positive when the faces wind outwards, as a closed surface's should, in the scene as placed.
        world = [obj.matrix_world @ v.co for v in mesh.vertices]
        signed_volume = 0.0
        for polygon in mesh.polygons:
            fan = [world[i] for i in polygon.vertices]
            for k in range(1, len(fan) - 1):
                signed_volume += fan[0].dot(fan[k].cross(fan[k + 1])) / 6
        entry.update({
            "signedVolume": signed_volume,
            "mesh": mesh.name,
            "vertices": len(mesh.vertices),
            "faces": len(mesh.polygons),
            "sides": sorted({len(p.vertices) for p in mesh.polygons}),
            "uvMaps": len(mesh.uv_layers),
            "colorAttributes": len(mesh.color_attributes),
            "materials": [m.name for m in mesh.materials if m],
            "min": [min(c[k] for c in corners) for k in range(3)],
            "max": [max(c[k] for c in corners) for k in range(3)],
            "openEdges": open_edges,
            "nonManifoldEdges": nonmanifold_edges,
        })
    objects.append(entry)
print("SCENE " + json.dumps({"objects": objects, "materials": [m.name for m in bpy.data.materials]}))
