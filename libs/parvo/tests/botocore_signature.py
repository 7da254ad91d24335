"""Prints the Signature Version 4 signature that botocore computes for one S3 request.

Arguments: method, URL, amz date (YYYYMMDDTHHMMSSZ), region, access key, secret key, then header pairs as
name=value. The payload is unsigned, as the engine sends it."""

import sys

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials


def main():
    method, url, amz_date, region, access_key, secret_key = sys.argv[1:7]
    headers = [argument.split("=", 1) for argument in sys.argv[7:]]
    request = AWSRequest(method=method, url=url, headers=dict(headers))
    request.context["timestamp"] = amz_date
    request.context["payload_signing_enabled"] = False
    signer = S3SigV4Auth(Credentials(access_key, secret_key), "s3", region)
    canonical = signer.canonical_request(request)
    print(signer.signature(signer.string_to_sign(request, canonical), request))
    print(signer.signed_headers(signer.headers_to_sign(request)))


if __name__ == "__main__":
    main()
