"""Lists the cases of several case files in one Python process, so that
CMake's configure step does not start one interpreter per file:

    python3 tests/system/list_cases.py FILE...

prints one JSON record per case, {"file", "name", "timeout", "processors"}
(the fields of `python3 FILE --list` plus the file's path), and for a file
that cannot be loaded one record {"file", "error"} with the traceback. Each
file is loaded as its own module; the cases it declares are those that
appear in harness.CASES while it loads."""

import importlib.util
import json
import sys
import traceback
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import harness  # noqa: E402  (the case files register into its CASES)


def main(paths) -> None:
    for path in paths:
        before = set(harness.CASES)
        try:
            spec = importlib.util.spec_from_file_location(f"dided_cases_{Path(path).stem}", path)
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
        except BaseException:  # noqa: BLE001 - any failure is the file's own
            # No ';' in the record: CMake reads the output as a list.
            print(json.dumps({"file": path, "error": traceback.format_exc().replace(";", ",")}))
            continue
        for name, declared in harness.CASES.items():
            if name not in before:
                print(json.dumps(dict(declared.listing(), file=path)))


if __name__ == "__main__":
    main(sys.argv[1:])
