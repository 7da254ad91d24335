"""The environment of one run of a program whose folders are all its own."""

import os


def own_environment(home, **variables):
    """The caller's environment with the home, the XDG folders and the temporary folder all inside `home`, and with
    `variables`: no program that runs at the same time, nor one that ran before, shares a file, a lock or a socket
    with the run."""
    environment = dict(os.environ, HOME=home, **variables)
    for variable, folder in (("XDG_DATA_HOME", ".local/share"), ("XDG_CONFIG_HOME", ".config"),
                             ("XDG_CACHE_HOME", ".cache"), ("XDG_RUNTIME_DIR", "run"), ("TMPDIR", "tmp")):
        environment[variable] = os.path.join(home, folder)
        os.makedirs(environment[variable], mode=0o700, exist_ok=True)
    return environment
