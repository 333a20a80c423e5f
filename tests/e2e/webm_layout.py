"""Reads the layout of a WebM file as the recorder writes it (streaming: Segments and Clusters of unknown size):
the headers in order, each Segment's video size and codec, each Cluster's timecode and first block."""

MASTERS = {
    0x1A45DFA3,  # EBML
    0x18538067,  # Segment
    0x114D9B74,  # SeekHead
    0x4DBB,  # Seek
    0x1549A966,  # Info
    0x1654AE6B,  # Tracks
    0xAE,  # TrackEntry
    0xE0,  # Video
    0x55B0,  # Colour
    0x1F43B675,  # Cluster
    0xA0,  # BlockGroup
    0x1C53BB6B,  # Cues
    0xBB,  # CuePoint
    0xB7,  # CueTrackPositions
}
EBML, CLUSTER = 0x1A45DFA3, 0x1F43B675


def _vint(data: bytes, pos: int, keep_marker: bool):
    first = data[pos]
    if first == 0:
        raise ValueError(f"bad variable-length integer at {pos}")
    length = 1
    while not first & (0x80 >> (length - 1)):
        length += 1
    value = first if keep_marker else first & (0xFF >> length)
    all_ones = value == (0xFF >> length)
    for b in data[pos + 1:pos + length]:
        value = value * 256 + b
        all_ones = all_ones and b == 0xFF
    if pos + length > len(data):
        raise ValueError(f"truncated integer at {pos}")
    return value, length, (not keep_marker) and all_ones


def read_webm(data: bytes) -> dict:
    """{"order": [...], "segments": [{"width", "height", "codec", "clusters": [{"timecode", "first_key"}]}]}"""
    segments, order = [], []
    segment = cluster = None
    pos = 0
    while pos < len(data):
        start = pos
        eid, n, _ = _vint(data, pos, True)
        pos += n
        size, n, unknown = _vint(data, pos, False)
        pos += n
        body = data[pos:pos + size] if not unknown else b""
        if eid == EBML:
            segment = {"offset": start, "width": None, "height": None, "codec": None, "clusters": []}
            segments.append(segment)
            order.append("EBML")
        elif eid == 0x18538067:
            order.append("Segment")
        elif eid == 0x1654AE6B:
            order.append("Tracks")
        elif eid == CLUSTER:
            if segment is None:
                raise ValueError(f"Cluster at {start} before any header")
            cluster = {"offset": start, "timecode": None, "first_key": None, "blocks": 0}
            segment["clusters"].append(cluster)
            order.append("Cluster")
        elif eid == 0xE7 and cluster is not None:
            cluster["timecode"] = int.from_bytes(body, "big")
        elif eid == 0xB0 and segment is not None:
            segment["width"] = int.from_bytes(body, "big")
        elif eid == 0xBA and segment is not None:
            segment["height"] = int.from_bytes(body, "big")
        elif eid == 0x86 and segment is not None:
            segment["codec"] = body.decode()
        elif eid == 0xA3 and cluster is not None:
            track_len = _vint(body, 0, False)[1]
            if cluster["first_key"] is None:
                cluster["first_key"] = bool(body[track_len + 2] & 0x80)
            cluster["blocks"] += 1
        if eid in MASTERS:
            continue
        if unknown:
            raise ValueError(f"unknown size on a leaf element at {start}")
        pos += size
    if pos != len(data):
        raise ValueError("trailing bytes")
    return {"order": order, "segments": segments}
