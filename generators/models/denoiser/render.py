"""A small path tracer over analytic scenes, written in torch, that makes the denoiser's training and test images.

A scene is a ground plane, a few spheres and boxes of diffuse or glossy material (some of them glowing), one
rectangular area light facing down and a sky. Each path takes up to three bounces; the area light is reached by next
event estimation with a shadow ray, the sky and glowing objects by the paths themselves. A material is a mix of a
Lambertian lobe and a normalised Phong lobe around the mirror direction, whose exponent follows the roughness; metals
tint the Phong lobe by the albedo and have no Lambertian lobe.

`render(scene, size, samples)` returns the per-pixel mean radiance, the per-channel variance of that mean, and the
eleven feature channels of the first hits, averaged over the samples:
albedo (3), depth (1), roughness (1), metalness (1), normal (3), emission (1), variance of the luminance (1).
"""

import math

import numpy as np
import torch

BOUNCES = 3
# Depth is written as the distance to the first hit over this, capped at 1; the sky is at depth 1.
DEPTH_SCALE = 30.0
LUMINANCE = (0.2126, 0.7152, 0.0722)
EPSILON = 1e-3


def make_scene(seed):
    """A random scene as a dictionary of tensors, drawn from `seed` alone."""
    rng = np.random.default_rng(seed)
    spheres, boxes = [], []
    for _ in range(int(rng.integers(3, 7))):
        radius = rng.uniform(0.4, 1.6)
        spheres.append([rng.uniform(-4, 4), radius, rng.uniform(-4, 4), radius])
    for _ in range(int(rng.integers(1, 5))):
        half = rng.uniform(0.3, 1.4, 3)
        centre = [rng.uniform(-4, 4), half[1], rng.uniform(-4, 4)]
        boxes.append([c - h for c, h in zip(centre, half)] + [c + h for c, h in zip(centre, half)])
    count = len(spheres) + len(boxes) + 1

    def material():
        metal = float(rng.random() < 0.25)
        glossy = metal or rng.random() < 0.4
        roughness = rng.uniform(0.05, 0.5) if glossy else 1.0
        glow = rng.uniform(1, 4) if rng.random() < 0.12 else 0.0
        colour = rng.uniform(0.05, 0.95, 3)
        return list(colour) + [roughness, metal, glow]

    materials = [material() for _ in range(count - 1)]
    # The ground is a plain diffuse or checked floor.
    materials.append(list(rng.uniform(0.3, 0.8, 3)) + [1.0, 0.0, 0.0])
    light_height = rng.uniform(5, 9)
    light_size = rng.uniform(1, 3, 2)
    light_centre = [rng.uniform(-3, 3), light_height, rng.uniform(-3, 3)]
    angle = rng.uniform(0, 2 * math.pi)
    distance = rng.uniform(9, 14)
    eye = [distance * math.cos(angle), rng.uniform(1.5, 6), distance * math.sin(angle)]
    return {
        "spheres": torch.tensor(spheres, dtype=torch.float32).reshape(-1, 4),
        "boxes": torch.tensor(boxes, dtype=torch.float32).reshape(-1, 6),
        "materials": torch.tensor(materials, dtype=torch.float32),
        "checker": bool(rng.random() < 0.5),
        "light_corner": torch.tensor([light_centre[0] - light_size[0] / 2, light_height,
                                      light_centre[2] - light_size[1] / 2]),
        "light_size": torch.tensor(light_size, dtype=torch.float32),
        "light_power": torch.tensor(rng.uniform(8, 20) * rng.uniform(0.8, 1.0, 3), dtype=torch.float32),
        "sky": torch.tensor([rng.uniform(0.1, 0.6), rng.uniform(0.2, 0.7), rng.uniform(0.4, 1.0)],
                            dtype=torch.float32),
        "eye": torch.tensor(eye, dtype=torch.float32),
        "target": torch.tensor([rng.uniform(-1, 1), rng.uniform(0.3, 1.5), rng.uniform(-1, 1)],
                               dtype=torch.float32),
        "fov": float(rng.uniform(35, 55)),
    }


def normalised(v):
    return v / v.norm(dim=-1, keepdim=True).clamp_min(1e-12)


def intersect(scene, origin, direction, t_max=None):
    """Nearest hit of each ray: distance (inf for none), object index (-1 for none) and normal."""
    n = origin.shape[0]
    best = torch.full((n,), math.inf)
    index = torch.full((n,), -1, dtype=torch.long)
    normal = torch.zeros(n, 3)
    spheres, boxes = scene["spheres"], scene["boxes"]
    for k in range(spheres.shape[0]):
        centre, radius = spheres[k, :3], spheres[k, 3]
        oc = origin - centre
        b = (oc * direction).sum(-1)
        c = (oc * oc).sum(-1) - radius * radius
        disc = b * b - c
        root = torch.sqrt(disc.clamp_min(0))
        t = torch.where(-b - root > EPSILON, -b - root, -b + root)
        hit = (disc > 0) & (t > EPSILON) & (t < best)
        best = torch.where(hit, t, best)
        index = torch.where(hit, torch.full_like(index, k), index)
        where = origin + t[:, None] * direction
        normal = torch.where(hit[:, None], (where - centre) / radius, normal)
    for k in range(boxes.shape[0]):
        low, high = boxes[k, :3], boxes[k, 3:]
        inverse = 1.0 / torch.where(direction.abs() < 1e-9, torch.full_like(direction, 1e-9), direction)
        t0 = (low - origin) * inverse
        t1 = (high - origin) * inverse
        near = torch.minimum(t0, t1)
        far = torch.maximum(t0, t1)
        t_near, axis = near.max(-1)
        t_far = far.min(-1).values
        t = torch.where(t_near > EPSILON, t_near, t_far)
        hit = (t_near <= t_far) & (t > EPSILON) & (t < best)
        best = torch.where(hit, t, best)
        index = torch.where(hit, torch.full_like(index, spheres.shape[0] + k), index)
        face = torch.nn.functional.one_hot(axis, 3).float() * -torch.sign(direction)
        inside = t_near <= EPSILON
        face = torch.where(inside[:, None], -face, face)
        normal = torch.where(hit[:, None], face, normal)
    ground = spheres.shape[0] + boxes.shape[0]
    t = -origin[:, 1] / torch.where(direction[:, 1].abs() < 1e-9, torch.full_like(best, -1e-9), direction[:, 1])
    hit = (t > EPSILON) & (t < best)
    best = torch.where(hit, t, best)
    index = torch.where(hit, torch.full_like(index, ground), index)
    normal = torch.where(hit[:, None], torch.tensor([0.0, 1.0, 0.0]).expand(n, 3), normal)
    if t_max is not None:
        index = torch.where(best < t_max, index, torch.full_like(index, -1))
    return best, index, normal


def surface(scene, index, where):
    """Albedo, roughness, metalness and glow of each hit."""
    table = scene["materials"][index.clamp_min(0)]
    albedo = table[:, :3]
    ground = index == scene["materials"].shape[0] - 1
    if scene["checker"]:
        cell = (torch.floor(where[:, 0]) + torch.floor(where[:, 2])) % 2
        albedo = torch.where((ground & (cell > 0))[:, None], albedo * 0.35, albedo)
    return albedo, table[:, 3], table[:, 4], table[:, 5]


def exponent(roughness):
    return 2.0 / (roughness * roughness).clamp_min(1e-4) - 2.0


def brdf(albedo, roughness, metal, normal, incoming, outgoing):
    """The material's reflectance for light arriving along `incoming` (towards the light) seen from `outgoing`."""
    mirror = 2 * (normal * outgoing).sum(-1, keepdim=True) * normal - outgoing
    cosine = (mirror * incoming).sum(-1).clamp_min(0)
    n = exponent(roughness)
    lobe = (n + 2) / (2 * math.pi) * cosine ** n
    specular_tint = torch.where(metal[:, None] > 0.5, albedo, torch.full_like(albedo, 0.04))
    glossy = (roughness < 1.0).float()[:, None]
    diffuse = (1 - metal)[:, None] * albedo / math.pi
    return diffuse + glossy * specular_tint * lobe[:, None]


def sample_direction(normal, outgoing, roughness, metal, generator):
    """A new direction from the mix of the two lobes and its density over solid angle."""
    n = normal.shape[0]
    u = torch.rand(n, 3, generator=generator)
    glossy = roughness < 1.0
    pick_specular = torch.where(metal > 0.5, torch.ones(n), torch.where(glossy, torch.full((n,), 0.5),
                                                                         torch.zeros(n)))
    # Cosine-weighted hemisphere about the normal.
    helper = torch.where(normal[:, :1].abs() > 0.9, torch.tensor([0.0, 1.0, 0.0]).expand(n, 3),
                         torch.tensor([1.0, 0.0, 0.0]).expand(n, 3))
    tangent = normalised(torch.cross(helper, normal, dim=-1))
    bitangent = torch.cross(normal, tangent, dim=-1)
    radius = torch.sqrt(u[:, 0])
    phi = 2 * math.pi * u[:, 1]
    diffuse_dir = normalised(tangent * (radius * torch.cos(phi))[:, None] +
                             bitangent * (radius * torch.sin(phi))[:, None] +
                             normal * torch.sqrt((1 - u[:, 0]).clamp_min(0))[:, None])
    # Phong lobe about the mirror direction.
    mirror = normalised(2 * (normal * outgoing).sum(-1, keepdim=True) * normal - outgoing)
    helper_m = torch.where(mirror[:, :1].abs() > 0.9, torch.tensor([0.0, 1.0, 0.0]).expand(n, 3),
                           torch.tensor([1.0, 0.0, 0.0]).expand(n, 3))
    tangent_m = normalised(torch.cross(helper_m, mirror, dim=-1))
    bitangent_m = torch.cross(mirror, tangent_m, dim=-1)
    e = exponent(roughness)
    cos_alpha = u[:, 0] ** (1 / (e + 1))
    sin_alpha = torch.sqrt((1 - cos_alpha * cos_alpha).clamp_min(0))
    specular_dir = normalised(tangent_m * (sin_alpha * torch.cos(phi))[:, None] +
                              bitangent_m * (sin_alpha * torch.sin(phi))[:, None] + mirror * cos_alpha[:, None])
    chosen = torch.where((u[:, 2] < pick_specular)[:, None], specular_dir, diffuse_dir)
    cos_n = (chosen * normal).sum(-1)
    pdf_diffuse = cos_n.clamp_min(0) / math.pi
    cos_m = (chosen * mirror).sum(-1).clamp_min(0)
    pdf_specular = (e + 1) / (2 * math.pi) * cos_m ** e
    pdf = (1 - pick_specular) * pdf_diffuse + pick_specular * pdf_specular
    return chosen, pdf, cos_n


def sky(scene, direction):
    up = direction[:, 1:2].clamp(0, 1)
    return scene["sky"] * (0.3 + 0.7 * up) + 0.05


def light_sample(scene, where, generator):
    n = where.shape[0]
    u = torch.rand(n, 2, generator=generator)
    size = scene["light_size"]
    point = scene["light_corner"] + torch.stack([u[:, 0] * size[0], torch.zeros(n), u[:, 1] * size[1]], -1)
    return point, float(size[0] * size[1])


def camera_rays(scene, size, generator):
    ys, xs = torch.meshgrid(torch.arange(size, dtype=torch.float32), torch.arange(size, dtype=torch.float32),
                            indexing="ij")
    jitter = torch.rand(size, size, 2, generator=generator)
    u = ((xs + jitter[..., 0]) / size * 2 - 1)
    v = (1 - (ys + jitter[..., 1]) / size * 2)
    forward = normalised(scene["target"] - scene["eye"])
    right = normalised(torch.cross(forward, torch.tensor([0.0, 1.0, 0.0]), dim=-1))
    up = torch.cross(right, forward, dim=-1)
    scale = math.tan(math.radians(scene["fov"]) / 2)
    direction = normalised(forward + right * (u * scale)[..., None] + up * (v * scale)[..., None])
    direction = direction.reshape(-1, 3)
    return scene["eye"].expand_as(direction).clone(), direction


def trace(scene, size, generator):
    """One sample of every pixel: radiance [n, 3] and the first hit's features [n, 10] (without luminance variance)."""
    origin, direction = camera_rays(scene, size, generator)
    n = origin.shape[0]
    radiance = torch.zeros(n, 3)
    throughput = torch.ones(n, 3)
    alive = torch.ones(n, dtype=torch.bool)
    features = torch.zeros(n, 10)
    light_normal = torch.tensor([0.0, -1.0, 0.0])
    for bounce in range(BOUNCES + 1):
        t, index, normal = intersect(scene, origin, direction)
        # The area light itself, seen directly from the camera; later bounces reach it by next event estimation.
        corner, extent = scene["light_corner"], scene["light_size"]
        t_light = (corner[1] - origin[:, 1]) / torch.where(direction[:, 1].abs() < 1e-9,
                                                           torch.full((n,), 1e-9), direction[:, 1])
        on_light = origin + t_light[:, None] * direction
        sees_light = ((t_light > EPSILON) & (t_light < t) & (direction[:, 1] > 0) &
                      (on_light[:, 0] >= corner[0]) & (on_light[:, 0] <= corner[0] + extent[0]) &
                      (on_light[:, 2] >= corner[2]) & (on_light[:, 2] <= corner[2] + extent[1]))
        escaped = index < 0
        if bounce == 0:
            radiance += torch.where((sees_light & alive)[:, None], scene["light_power"].expand(n, 3),
                                    torch.zeros(n, 3))
            escaped = escaped & ~sees_light
            alive = alive & ~sees_light
        radiance += torch.where((escaped & alive)[:, None], throughput * sky(scene, direction), torch.zeros(n, 3))
        alive = alive & ~escaped
        if not bool(alive.any()) or bounce == BOUNCES:
            break
        where = origin + t.clamp(max=1e6)[:, None] * direction
        normal = torch.where(((normal * direction).sum(-1) > 0)[:, None], -normal, normal)
        albedo, roughness, metal, glow = surface(scene, index, where)
        radiance += torch.where(alive[:, None], throughput * albedo * glow[:, None], torch.zeros(n, 3))
        if bounce == 0:
            depth = (t / DEPTH_SCALE).clamp(max=1)
            features = torch.cat([albedo, depth[:, None], roughness[:, None], metal[:, None], normal,
                                  (glow * (albedo * torch.tensor(LUMINANCE)).sum(-1))[:, None]], -1)
            features = torch.where(alive[:, None], features, torch.tensor(
                [0, 0, 0, 1, 0, 0, 0, 0, 0, 0], dtype=torch.float32).expand(n, 10))
        outgoing = -direction
        # Next event estimation towards the area light.
        point, area = light_sample(scene, where, generator)
        to_light = point - where
        distance = to_light.norm(dim=-1)
        towards = to_light / distance[:, None]
        cos_surface = (towards * normal).sum(-1)
        cos_light = (-towards * light_normal).sum(-1)
        start = where + normal * EPSILON * 4
        shadow_t, _, _ = intersect(scene, start, towards)
        visible = (shadow_t > distance - 1e-2) & (cos_surface > 0) & (cos_light > 0) & alive
        direct = (brdf(albedo, roughness, metal, normal, towards, outgoing) * scene["light_power"] *
                  (cos_surface * cos_light / (distance * distance) * area)[:, None])
        radiance += torch.where(visible[:, None], throughput * direct, torch.zeros(n, 3))
        # Continue the path.
        new_direction, pdf, cos_n = sample_direction(normal, outgoing, roughness, metal, generator)
        valid = (pdf > 1e-6) & (cos_n > 0) & alive
        weight = brdf(albedo, roughness, metal, normal, new_direction, outgoing) * \
            (cos_n / pdf.clamp_min(1e-6))[:, None]
        throughput = torch.where(valid[:, None], throughput * weight.clamp(max=20), torch.zeros(n, 3))
        alive = valid
        origin = where + normal * EPSILON * 4
        direction = new_direction
    return radiance, features


def render(scene, size, samples, seed):
    """The mean radiance [4, size, size] (alpha 1), the variance of that mean per channel [4, size, size] and the
    features [11, size, size] over `samples` samples a pixel."""
    generator = torch.Generator().manual_seed(seed)
    total = torch.zeros(size * size, 3)
    squares = torch.zeros(size * size, 3)
    luminance_total = torch.zeros(size * size)
    luminance_squares = torch.zeros(size * size)
    features = torch.zeros(size * size, 10)
    weights = torch.tensor(LUMINANCE)
    with torch.no_grad():
        for _ in range(samples):
            radiance, first = trace(scene, size, generator)
            total += radiance
            squares += radiance * radiance
            luminance = (radiance * weights).sum(-1)
            luminance_total += luminance
            luminance_squares += luminance * luminance
            features += first
    mean = total / samples
    spread = max(samples - 1, 1)
    variance = ((squares - samples * mean * mean) / spread).clamp_min(0) / samples
    luminance_mean = luminance_total / samples
    luminance_variance = ((luminance_squares - samples * luminance_mean ** 2) / spread).clamp_min(0) / samples
    features = features / samples
    normal = features[:, 6:9]
    features[:, 6:9] = normal / normal.norm(dim=-1, keepdim=True).clamp_min(1e-6) * \
        (normal.norm(dim=-1, keepdim=True) > 1e-6)

    def planes(values):
        return values.reshape(size, size, -1).permute(2, 0, 1).contiguous().numpy()

    ones = torch.ones(size * size, 1)
    zeros = torch.zeros(size * size, 1)
    return (planes(torch.cat([mean, ones], -1)), planes(torch.cat([variance, zeros], -1)),
            planes(torch.cat([features, luminance_variance[:, None]], -1)))


# Scenes of the training set draw their seeds from here, the held-out ones from `TEST_SEEDS`; the two never meet.
TRAIN_SEEDS = range(1000, 1040)
TEST_SEEDS = range(9000, 9008)
TRAIN_SIZE = 160
TEST_SIZE = 512
NOISY_SAMPLES = 4
REFERENCE_SAMPLES = 128


def render_pair(seed, size, reference_samples=REFERENCE_SAMPLES):
    """The noisy render of a scene and its reference, from independent sample streams."""
    scene = make_scene(seed)
    radiance, error, features = render(scene, size, NOISY_SAMPLES, seed * 2)
    reference, _, _ = render(scene, size, reference_samples, seed * 2 + 1)
    return {"radiance": radiance, "error": error, "features": features, "reference": reference}


def cached_pair(folder, seed, size, reference_samples=REFERENCE_SAMPLES):
    """The pair of `seed`, rendered once into `folder` and read from there afterwards."""
    path = folder / f"scene_{seed}_{size}_{reference_samples}.npz"
    if path.exists():
        with np.load(path) as stored:
            return {key: stored[key] for key in stored.files}
    pair = render_pair(seed, size, reference_samples)
    folder.mkdir(parents=True, exist_ok=True)
    scratch = path.with_suffix(".part.npz")
    np.savez_compressed(scratch, **pair)
    scratch.rename(path)
    return pair


if __name__ == "__main__":
    import argparse
    import time
    from pathlib import Path

    parser = argparse.ArgumentParser(description="Renders scenes into the cache that the trainer reads.")
    parser.add_argument("folder")
    parser.add_argument("--held-out", action="store_true")
    parser.add_argument("--part", type=int, default=0)
    parser.add_argument("--parts", type=int, default=1)
    parser.add_argument("--threads", type=int, default=4)
    arguments = parser.parse_args()
    torch.set_num_threads(arguments.threads)
    seeds = TEST_SEEDS if arguments.held_out else TRAIN_SEEDS
    size = TEST_SIZE if arguments.held_out else TRAIN_SIZE
    for seed in list(seeds)[arguments.part::arguments.parts]:
        started = time.time()
        cached_pair(Path(arguments.folder), seed, size)
        print(f"scene {seed} at {size}: {time.time() - started:.0f} s", flush=True)
