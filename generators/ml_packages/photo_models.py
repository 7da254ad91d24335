"""Small fixed-function models that stand in for the library's photo models (photo to material, photo classifier,
lighting, illumination, camera angles): weights written by hand, nothing trained, so that every output is known
exactly."""

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 10
SIZE = 64


def finished(nodes, name, inputs, outputs, initializers):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="formwell")
    onnx.checker.check_model(model)
    return model


def image_input(name="image"):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, 3, SIZE, SIZE])


def channel_means(image, nodes):
    """The image's mean red, green and blue as [1, 3]."""
    nodes.append(helper.make_node("GlobalAveragePool", [image], ["pooled"]))
    nodes.append(helper.make_node("Flatten", ["pooled"], ["means"], axis=1))
    return "means"


def affine(name, means, weights, bias, nodes, initializers):
    """`means` [1, 3] times `weights` [3, n] plus `bias` [n]. The weights are stored transposed, as the fully
    connected layers of the runtime read them."""
    initializers += [numpy_helper.from_array(np.asarray(weights, np.float32).T.copy(), f"{name}.weights"),
                     numpy_helper.from_array(np.asarray(bias, np.float32), f"{name}.bias")]
    nodes.append(helper.make_node("Gemm", [means, f"{name}.weights", f"{name}.bias"], [name], transB=1))
    return name


def photo_classifier(output_shape=(1, 2), output_type=TensorProto.FLOAT):
    """[mean, 1 - mean] of the image in 0 to 1, in the shape asked for; a third score 0.5 for [1, 3]."""
    nodes, initializers = [], []
    means = channel_means("image", nodes)
    count = int(np.prod(output_shape))
    weights = np.zeros((3, count), np.float32)
    weights[:, 0], weights[:, 1] = 1 / 3, -1 / 3
    bias = np.zeros(count, np.float32)
    bias[1:] = [1] + [0.5] * (count - 2)
    scores = affine("scores", means, weights, bias, nodes, initializers)
    last = scores
    if tuple(output_shape) != (1, count):
        initializers.append(numpy_helper.from_array(np.asarray(output_shape, np.int64), "shape"))
        nodes.append(helper.make_node("Reshape", [scores, "shape"], ["reshaped"]))
        last = "reshaped"
    nodes.append(helper.make_node("Cast", [last], ["output"], to=output_type)
                 if output_type != TensorProto.FLOAT else helper.make_node("Identity", [last], ["output"]))
    return finished(nodes, "photo_classifier", [image_input()],
                    [helper.make_tensor_value_info("output", output_type, list(output_shape))], initializers)


def illumination(free_size=False):
    """1 - image, by a 1x1 convolution; with `free_size` the output's height and width are left free."""
    initializers = [numpy_helper.from_array(-np.eye(3, dtype=np.float32).reshape(3, 3, 1, 1), "negate"),
                    numpy_helper.from_array(np.ones(3, np.float32), "one")]
    nodes = [helper.make_node("Conv", ["image", "negate", "one"], ["output"], kernel_shape=[1, 1])]
    sides = ["height", "width"] if free_size else [SIZE, SIZE]
    return finished(nodes, "illumination", [image_input()],
                    [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 3] + sides)], initializers)


def lumivane(parameter_count=512):
    """"lit" = image x p0 + p1 and "shade" = image x p2, from the parameters [1, `parameter_count`]. The runtime
    multiplies two computed values only as matrices, so the image becomes a column of its values, beside a column of
    ones for p1."""
    count = 3 * SIZE * SIZE
    initializers = [numpy_helper.from_array(np.asarray([count, 1], np.int64), "column"),
                    numpy_helper.from_array(np.ones((count, 1), np.float32), "ones"),
                    numpy_helper.from_array(np.asarray([2, 1], np.int64), "pair"),
                    numpy_helper.from_array(np.asarray([1, 1], np.int64), "single"),
                    numpy_helper.from_array(np.asarray([1, 3, SIZE, SIZE], np.int64), "image_shape")]
    nodes = [helper.make_node("Reshape", ["image", "column"], ["values"]),
             helper.make_node("Concat", ["values", "ones"], ["augmented"], axis=1)]
    for name, first, last in (("lit_coefficients", 0, 2), ("shade_coefficient", 2, 3)):
        initializers += [numpy_helper.from_array(np.asarray([first], np.int64), f"{name}.start"),
                         numpy_helper.from_array(np.asarray([last], np.int64), f"{name}.end"),
                         numpy_helper.from_array(np.asarray([1], np.int64), f"{name}.axis")]
        nodes.append(helper.make_node("Slice", ["parameters", f"{name}.start", f"{name}.end", f"{name}.axis"],
                                      [f"{name}.row"]))
        nodes.append(helper.make_node("Reshape", [f"{name}.row", "pair" if last - first == 2 else "single"], [name]))
    nodes += [helper.make_node("MatMul", ["augmented", "lit_coefficients"], ["lit_column"]),
              helper.make_node("MatMul", ["values", "shade_coefficient"], ["shade_column"]),
              helper.make_node("Reshape", ["lit_column", "image_shape"], ["lit"]),
              helper.make_node("Reshape", ["shade_column", "image_shape"], ["shade"])]
    outputs = [helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, 3, SIZE, SIZE]) for name in ("lit", "shade")]
    return finished(nodes, "lumivane",
                    [helper.make_tensor_value_info("parameters", TensorProto.FLOAT, [1, parameter_count]),
                     image_input()],
                    outputs, initializers)


def perspective_fields(names=("pitch", "roll", "vfov"), element=TensorProto.FLOAT):
    """From the image's channel means: pitch = 180 red - 90, roll = 10 (green - 0.5), vfov = 120 blue, in degrees
    (factors that keep means of halves and quarters exact); "gravity_similarity" 0.75 and "gravity_error" 2.5; "gravity", "latitude" and "gravity_from_param" 0.
    The sizes are read and add nothing."""
    nodes, initializers = [], []
    means = channel_means("image", nodes)
    angles = affine("angles", means, np.diag([180, 10, 120]), [-90, -5, 0], nodes, initializers)
    nodes.append(helper.make_node("Split", [angles], ["a0", "a1", "a2"], axis=1, split=[1, 1, 1]))
    # Zero times the sizes, so that both inputs are used.
    initializers += [numpy_helper.from_array(np.asarray([1, 1], np.int64), "single"),
                     numpy_helper.from_array(np.zeros((1, 2), np.float32), "zero.weights"),
                     numpy_helper.from_array(np.zeros(1, np.float32), "zero.bias")]
    nodes += [helper.make_node("Reshape", ["height", "single"], ["height2"]),
              helper.make_node("Reshape", ["width", "single"], ["width2"]),
              helper.make_node("Concat", ["height2", "width2"], ["both"], axis=1),
              helper.make_node("Gemm", ["both", "zero.weights", "zero.bias"], ["sizes"], transB=1)]
    outputs = []
    for index, name in enumerate(names):
        raw = f"a{index}"
        nodes.append(helper.make_node("Add", [raw, "sizes"], [f"{name}.float"]))
        nodes.append(helper.make_node("Cast", [f"{name}.float"], [name], to=element)
                     if element != TensorProto.FLOAT else helper.make_node("Identity", [f"{name}.float"], [name]))
        outputs.append(helper.make_tensor_value_info(name, element, [1, 1]))
    for name, value in (("gravity_similarity", 0.75), ("gravity_error", 2.5), ("gravity", 0), ("latitude", 0),
                        ("gravity_from_param", 0)):
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, 1]))
        affine(name, means, np.zeros((3, 1)), [value], nodes, initializers)
    return finished(nodes, "perspective_fields",
                    [image_input(), helper.make_tensor_value_info("height", TensorProto.FLOAT, [1]),
                     helper.make_tensor_value_info("width", TensorProto.FLOAT, [1])], outputs, initializers)


def as_float(name, element):
    """`name` + ".float": the value as float."""
    return (helper.make_node("Cast", [name], [name + ".float"], to=TensorProto.FLOAT)
            if element != TensorProto.FLOAT else helper.make_node("Identity", [name], [name + ".float"]))


MATERIAL_SIZE = 256
MATERIAL_CHANNELS = 8


def tufferia(label=False, lowres=False, label_element=TensorProto.FLOAT, flag_element=TensorProto.FLOAT):
    """Photo [1, 3, 256, 256] to a material [1, 8, 256, 256]: base colour = photo, roughness = the photo's channel
    mean, metalness 0, normal (0.5, 0.5, 1). With a label [1, 1], 0.01 x label is added to the roughness; with a
    low-resolution prediction [1, 8, 128, 128] and its flag [1, 1], half its nearest-neighbour enlargement times the
    flag is added to every channel. The runtime multiplies computed values only as matrices, so both additions are
    matrix products with a column of the material's values. A label or flag of another element type is cast to float
    first."""
    count = MATERIAL_CHANNELS * MATERIAL_SIZE * MATERIAL_SIZE
    weights = np.zeros((MATERIAL_CHANNELS, 3, 1, 1), np.float32)
    for c in range(3):
        weights[c, c] = 1
        weights[3, c] = 1 / 3
    bias = np.asarray([0, 0, 0, 0, 0, 0.5, 0.5, 1], np.float32)
    initializers = [numpy_helper.from_array(weights, "material.weights"),
                    numpy_helper.from_array(bias, "material.bias"),
                    numpy_helper.from_array(np.asarray([1, MATERIAL_CHANNELS, MATERIAL_SIZE, MATERIAL_SIZE], np.int64),
                                            "material_shape")]
    nodes = [helper.make_node("Conv", ["photo", "material.weights", "material.bias"],
                              ["base" if label else "output"], kernel_shape=[1, 1])]
    inputs = [helper.make_tensor_value_info("photo", TensorProto.FLOAT, [1, 3, MATERIAL_SIZE, MATERIAL_SIZE])]
    last = "base"
    if lowres:
        inputs.append(helper.make_tensor_value_info("lowres", TensorProto.FLOAT,
                                                    [1, MATERIAL_CHANNELS, MATERIAL_SIZE // 2, MATERIAL_SIZE // 2]))
    if label:
        inputs.append(helper.make_tensor_value_info("label", label_element, [1, 1]))
        roughness = np.zeros((1, count), np.float32)
        plane = MATERIAL_SIZE * MATERIAL_SIZE
        roughness[0, 3 * plane:4 * plane] = 0.01
        initializers.append(numpy_helper.from_array(roughness, "roughness_row"))
        nodes += [as_float("label", label_element),
                  helper.make_node("MatMul", ["label.float", "roughness_row"], ["label_row"]),
                  helper.make_node("Reshape", ["label_row", "material_shape"], ["label_planes"]),
                  helper.make_node("Add", ["base", "label_planes"], ["labelled" if lowres else "output"])]
        last = "labelled"
    if lowres:
        inputs.append(helper.make_tensor_value_info("flag", flag_element, [1, 1]))
        initializers += [numpy_helper.from_array(np.asarray([1, 1, 2, 2], np.float32), "doubled"),
                         numpy_helper.from_array(np.asarray([count, 1], np.int64), "column"),
                         numpy_helper.from_array(np.asarray([0.5], np.float32), "half")]
        nodes += [helper.make_node("Resize", ["lowres", "doubled"], ["enlarged"], mode="nearest"),
                  helper.make_node("Reshape", ["enlarged", "column"], ["enlarged_column"]),
                  as_float("flag", flag_element),
                  helper.make_node("Mul", ["flag.float", "half"], ["weight"]),
                  helper.make_node("MatMul", ["enlarged_column", "weight"], ["added_column"]),
                  helper.make_node("Reshape", ["added_column", "material_shape"], ["added"]),
                  helper.make_node("Add", [last, "added"], ["output"])]
    name = "tufferia" + ("_label" if label else "") + ("_lowres" if lowres else "")
    return finished(nodes, name, inputs,
                    [helper.make_tensor_value_info("output", TensorProto.FLOAT,
                                                   [1, MATERIAL_CHANNELS, MATERIAL_SIZE, MATERIAL_SIZE])],
                    initializers)


def write_all(folder):
    onnx.save(tufferia(), folder / "tufferia.onnx")
    onnx.save(tufferia(label=True), folder / "tufferia_label.onnx")
    onnx.save(tufferia(label=True, lowres=True), folder / "tufferia_label_lowres.onnx")
    onnx.save(tufferia(label=True, label_element=TensorProto.FLOAT16), folder / "tufferia_label_half.onnx")
    onnx.save(tufferia(label=True, lowres=True, flag_element=TensorProto.FLOAT16),
              folder / "tufferia_label_lowres_half_flag.onnx")
    onnx.save(photo_classifier(), folder / "photo_classifier.onnx")
    onnx.save(photo_classifier((2, 1)), folder / "photo_classifier_2x1.onnx")
    onnx.save(photo_classifier((1, 3)), folder / "photo_classifier_1x3.onnx")
    onnx.save(photo_classifier(output_type=TensorProto.DOUBLE), folder / "photo_classifier_double.onnx")
    onnx.save(illumination(), folder / "illumination.onnx")
    onnx.save(illumination(free_size=True), folder / "illumination_free_size.onnx")
    onnx.save(lumivane(), folder / "lumivane.onnx")
    onnx.save(lumivane(256), folder / "lumivane_256.onnx")
    onnx.save(perspective_fields(), folder / "perspective_fields.onnx")
    onnx.save(perspective_fields(("Pitch", "roll", "vfov")), folder / "perspective_fields_capital.onnx")
    onnx.save(perspective_fields(element=TensorProto.INT32), folder / "perspective_fields_int32.onnx")


OUTPUTS = ["photo_classifier.onnx", "photo_classifier_2x1.onnx", "photo_classifier_1x3.onnx",
           "photo_classifier_double.onnx", "illumination.onnx", "illumination_free_size.onnx", "lumivane.onnx",
           "perspective_fields.onnx", "perspective_fields_capital.onnx", "perspective_fields_int32.onnx"]
