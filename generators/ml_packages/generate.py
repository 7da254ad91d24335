"""Writes the models that the model library's tests and benchmarks load: the point-cloud encoder in float16 and
float32 with seeded weights, numpy's float64 outputs of it for fixed clouds, and small graphs that pass their input
through, whose scores and shapes the tests choose; and the handwritten digits that the digit model did not learn
from, framed as its trainer frames them.

Usage: generate.py FOLDER
"""

import sys
from pathlib import Path

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "models" / "digits"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import framing  # noqa: E402
import photo_models  # noqa: E402

OPSET = 10
WIDTHS = [3, 64, 64, 64, 128, 1024]
EPSILON = 1e-5
NORM_FLOOR = 1e-12
REFERENCE_CLOUDS = 30
POINTS = 2048
SEED = 20240611


def encoder_weights(seed):
    """Conv1d weights and biases of each layer, drawn as torch initialises them (uniform within 1/sqrt(fan-in))."""
    random = np.random.default_rng(seed)
    layers = []
    for fan_in, fan_out in zip(WIDTHS, WIDTHS[1:]):
        bound = 1.0 / np.sqrt(fan_in)
        weight = random.uniform(-bound, bound, (fan_out, fan_in, 1))
        bias = random.uniform(-bound, bound, fan_out)
        layers.append((weight, bias))
    return layers


def encoder_model(layers, dtype):
    """Points [batch, points, 3] through a transpose, pointwise convolutions each with instance normalisation and a
    rectifier, a maximum over the points and a division by the vector's length (at least 1e-12), to [batch, 1024].
    Batch and points are free; the 148,992 parameters are the convolutions'."""
    element = TensorProto.FLOAT16 if dtype == np.float16 else TensorProto.FLOAT
    initializers, nodes = [], []
    nodes.append(helper.make_node("Transpose", ["input"], ["x0"], perm=[0, 2, 1]))
    for index, (weight, bias) in enumerate(layers):
        width = weight.shape[0]
        names = [f"conv{index}.weight", f"conv{index}.bias", f"norm{index}.scale", f"norm{index}.bias"]
        values = [weight, bias, np.ones(width), np.zeros(width)]
        initializers += [numpy_helper.from_array(v.astype(dtype), n) for n, v in zip(names, values)]
        nodes.append(helper.make_node("Conv", [f"x{index}", names[0], names[1]], [f"c{index}"], kernel_shape=[1]))
        nodes.append(helper.make_node("InstanceNormalization", [f"c{index}", names[2], names[3]], [f"n{index}"],
                                      epsilon=EPSILON))
        nodes.append(helper.make_node("Relu", [f"n{index}"], [f"x{index + 1}"]))
    # OpenCV's DNN module reduces wrongly along an axis of a three-dimensional blob, so the maximum is a global pool
    # and the sum of squares a product with ones.
    last = f"x{len(layers)}"
    initializers.append(numpy_helper.from_array(np.ones((WIDTHS[-1], 1), dtype), "ones"))
    nodes.append(helper.make_node("GlobalMaxPool", [last], ["pooled3"]))
    nodes.append(helper.make_node("Flatten", ["pooled3"], ["pooled"], axis=1))
    nodes.append(helper.make_node("Mul", ["pooled", "pooled"], ["squares"]))
    nodes.append(helper.make_node("MatMul", ["squares", "ones"], ["sum"]))
    nodes.append(helper.make_node("Sqrt", ["sum"], ["length"]))
    nodes.append(helper.make_node("Clip", ["length"], ["floor"], min=NORM_FLOOR))
    nodes.append(helper.make_node("Div", ["pooled", "floor"], ["output"]))
    graph = helper.make_graph(
        nodes, "point_encoder",
        [helper.make_tensor_value_info("input", element, ["batch", "points", 3])],
        [helper.make_tensor_value_info("output", element, ["batch", WIDTHS[-1]])],
        initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="formwell")
    onnx.checker.check_model(model)
    return model


def encoder_reference(layers, clouds):
    """The encoder in float64, cloud by cloud: [clouds, points, 3] to [clouds, 1024]."""
    outputs = []
    for cloud in clouds.astype(np.float64):
        x = cloud.T
        for weight, bias in layers:
            x = weight[:, :, 0] @ x + bias[:, None]
            mean = x.mean(axis=1, keepdims=True)
            variance = x.var(axis=1, keepdims=True)
            x = np.maximum((x - mean) / np.sqrt(variance + EPSILON), 0.0)
        pooled = x.max(axis=1)
        outputs.append(pooled / max(np.sqrt((pooled * pooled).sum()), NORM_FLOOR))
    return np.stack(outputs)


def reference_clouds(seed):
    """Points on and inside shapes of several kinds, so that the clouds differ as sculpts do."""
    random = np.random.default_rng(seed)
    clouds = []
    for index in range(REFERENCE_CLOUDS):
        points = random.normal(size=(POINTS, 3))
        if index % 3 == 0:
            points /= np.linalg.norm(points, axis=1, keepdims=True)
        elif index % 3 == 1:
            points = random.uniform(-1.0, 1.0, (POINTS, 3))
        points *= random.uniform(0.3, 1.0, 3)
        clouds.append(points)
    return np.stack(clouds).astype(np.float32)


def pass_through(name, shape, element):
    """One Identity node from "input" to "output" of the same shape."""
    graph = helper.make_graph(
        [helper.make_node("Identity", ["input"], ["output"])], name,
        [helper.make_tensor_value_info("input", element, shape)],
        [helper.make_tensor_value_info("output", element, shape)])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="formwell")
    onnx.checker.check_model(model)
    return model


def half_scores():
    """"input" [1, 10] in half precision, cast to "output" [1, 10] in single precision."""
    graph = helper.make_graph(
        [helper.make_node("Cast", ["input"], ["output"], to=TensorProto.FLOAT)], "half_scores",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT16, [1, 10])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 10])])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="formwell")
    onnx.checker.check_model(model)
    return model


def two_outputs():
    """"input" [1, 4] to "output" (itself) and "negated"."""
    graph = helper.make_graph(
        [helper.make_node("Identity", ["input"], ["output"]), helper.make_node("Neg", ["input"], ["negated"])],
        "two_outputs",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 4])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 4]),
         helper.make_tensor_value_info("negated", TensorProto.FLOAT, [1, 4])])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="formwell")
    onnx.checker.check_model(model)
    return model


def flattened(element, output_element):
    """"input" [24, 2048, 3] flattened to "output" [24, 6144], cast to `output_element`: the points come back as the
    embedding."""
    nodes = [helper.make_node("Flatten", ["input"], ["flat" if output_element != element else "output"], axis=1)]
    if output_element != element:
        nodes.append(helper.make_node("Cast", ["flat"], ["output"], to=output_element))
    graph = helper.make_graph(
        nodes, "flattened",
        [helper.make_tensor_value_info("input", element, [24, POINTS, 3])],
        [helper.make_tensor_value_info("output", output_element, [24, POINTS * 3])])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="formwell")
    onnx.checker.check_model(model)
    return model


def reversed_batch():
    """"input" [24, 2048, 3] to "output" [24, 6144] with the batch in reverse order, so that the last rows of a run,
    where a short run pads, come out first."""
    parts = [f"cloud{i}" for i in range(24)]
    graph = helper.make_graph(
        [helper.make_node("Split", ["input"], parts, axis=0, split=[1] * 24),
         helper.make_node("Concat", parts[::-1], ["reversed"], axis=0),
         helper.make_node("Flatten", ["reversed"], ["output"], axis=1)],
        "reversed_batch",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [24, POINTS, 3])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [24, POINTS * 3])])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="formwell")
    onnx.checker.check_model(model)
    return model


def main(folder):
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    layers = encoder_weights(SEED)
    half_layers = [(w.astype(np.float16).astype(np.float64), b.astype(np.float16).astype(np.float64))
                   for w, b in layers]
    onnx.save(encoder_model(layers, np.float16), folder / "encoder16.onnx")
    onnx.save(encoder_model(layers, np.float32), folder / "encoder32.onnx")

    clouds = reference_clouds(SEED + 1)
    clouds.tofile(folder / "clouds.bin")
    # The half model sees its weights and the points rounded to half; the reference takes the same values.
    encoder_reference(half_layers, clouds.astype(np.float16)).tofile(folder / "reference16.bin")
    encoder_reference([(w.astype(np.float32).astype(np.float64), b.astype(np.float32).astype(np.float64))
                       for w, b in layers], clouds).tofile(folder / "reference32.bin")

    for element, suffix in ((TensorProto.FLOAT, "float"), (TensorProto.DOUBLE, "double")):
        for shape in ([10], [1, 10], [2, 5], [1, 1, 10], [1, 11]):
            name = "scores_" + "x".join(map(str, shape)) + "_" + suffix
            onnx.save(pass_through(name, shape, element), folder / (name + ".onnx"))
    onnx.save(half_scores(), folder / "scores_1x10_half.onnx")
    onnx.save(two_outputs(), folder / "two_outputs.onnx")
    onnx.save(reversed_batch(), folder / "reversed_batch.onnx")
    images, labels = framing.handwriting()
    held_out = range(1000, len(images))
    np.stack([framing.upscaled(images[i]) for i in held_out]).astype(np.float32).tofile(folder / "handwritten.bin")
    labels[list(held_out)].astype(np.int32).tofile(folder / "handwritten_labels.bin")
    onnx.save(flattened(TensorProto.FLOAT16, TensorProto.FLOAT16), folder / "flattened16.onnx")
    onnx.save(flattened(TensorProto.FLOAT, TensorProto.DOUBLE), folder / "flattened_double.onnx")
    photo_models.write_all(folder)


if __name__ == "__main__":
    main(sys.argv[1])
