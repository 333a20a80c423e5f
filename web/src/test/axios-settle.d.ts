// axios's own status check, which the tests' scripted adapter uses as the library's adapters do.
declare module "axios/unsafe/core/settle.js" {
  import type { AxiosResponse } from "axios";
  export default function settle(
    resolve: (response: AxiosResponse) => void,
    reject: (error: unknown) => void,
    response: AxiosResponse,
  ): void;
}
