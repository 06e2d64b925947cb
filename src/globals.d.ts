// Injected by Vite at build time: the library server's origin, empty for the development server.
declare const __API_BASE_URL__: string;
