# Imports a file with Blender's own importer and prints what a user would see of it as one JSON line after "SCENE ":
# its objects, and its materials by name and with the values that their Principled BSDF shows.
# Run as: blender --background --factory-startup --python blender-import.py -- FILE [DETAIL]
# With DETAIL, it also writes there, for each mesh object by name, every vertex in the scene with the sRGB colour that
# Blender shows for it, and each face's material slot with the area and bounds of its corners in the first UV map.
import json
import sys

import numpy

# Debian 12's numpy 1.24 has no numpy.bool, which Blender 3.4's glTF importer uses.
numpy.bool = bool

import bmesh
import bpy
from mathutils import Vector

arguments = sys.argv[sys.argv.index("--") + 1:]
path = arguments[0]
detail_path = arguments[1] if len(arguments) > 1 else None
detail = {}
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

def mesh_detail(obj):
    mesh = obj.data
    colors = [None] * len(mesh.vertices)
    attribute = mesh.color_attributes[0] if len(mesh.color_attributes) else None
    if attribute is not None and attribute.domain == "POINT":
        colors = [list(value.color_srgb)[:3] for value in attribute.data]
    elif attribute is not None:
        for loop in mesh.loops:
            colors[loop.vertex_index] = list(attribute.data[loop.index].color_srgb)[:3]
    faces = []
    uv = mesh.uv_layers[0].data if len(mesh.uv_layers) else None
    for polygon in mesh.polygons:
        face = {"material": polygon.material_index, "vertices": list(polygon.vertices)}
        if uv is not None:
            points = [uv[i].uv for i in polygon.loop_indices]
            area = 0.0
            for k in range(1, len(points) - 1):
                a, b = points[k] - points[0], points[k + 1] - points[0]
                area += abs(a.x * b.y - a.y * b.x) / 2
            face.update({"uvArea": area, "uvMin": [min(p.x for p in points), min(p.y for p in points)],
                         "uvMax": [max(p.x for p in points), max(p.y for p in points)]})
        faces.append(face)
    return {"points": [list(obj.matrix_world @ v.co) for v in mesh.vertices], "colors": colors, "faces": faces,
            "materials": [m.name if m else None for m in mesh.materials]}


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
        if detail_path:
            detail[obj.name] = mesh_detail(obj)
    objects.append(entry)
if detail_path:
    with open(detail_path, "w") as out:
        json.dump(detail, out)


def material_values(material):
    """What the material's Principled BSDF shows: its base colour, roughness and metalness, and the kind of node that
    feeds the base colour when one does (an image texture or a colour attribute)."""
    entry = {"name": material.name}
    if not material.use_nodes:
        return entry
    for node in material.node_tree.nodes:
        if node.type != "BSDF_PRINCIPLED":
            continue
        base = node.inputs["Base Color"]
        entry.update({"baseColor": list(base.default_value)[:3], "roughness": node.inputs["Roughness"].default_value,
                      "metallic": node.inputs["Metallic"].default_value,
                      "baseColorFrom": base.links[0].from_node.type if base.is_linked else None})
        if base.is_linked and base.links[0].from_node.type == "TEX_IMAGE" and base.links[0].from_node.image:
            image = base.links[0].from_node.image
            entry["baseColorImage"] = {"size": list(image.size), "file": bpy.path.abspath(image.filepath)}
    return entry


print("SCENE " + json.dumps({"objects": objects, "materials": [m.name for m in bpy.data.materials],
                             "materialValues": [material_values(m) for m in bpy.data.materials]}))
