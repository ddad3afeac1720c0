import com.google.gson.JsonElement;
import com.google.gson.JsonObject;
import com.google.gson.JsonParser;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.URI;
import java.net.http.HttpClient;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.security.KeyStore;
import java.security.cert.CertificateException;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import javax.net.ssl.SSLContext;
import javax.net.ssl.TrustManager;
import javax.net.ssl.TrustManagerFactory;
import javax.net.ssl.X509TrustManager;

/** HTTPS to the listed stores only: documents into memory, files into place through a resumable part file. */
final class Fetcher {
    static final int ATTEMPTS = 3;
    private final Stores stores;
    private final HttpClient client;

    Fetcher(Stores stores) throws Exception {
        this.stores = stores;
        HttpClient.Builder builder = HttpClient.newBuilder()
                .connectTimeout(Duration.ofSeconds(15))
                .followRedirects(HttpClient.Redirect.NEVER);
        if (stores.trustFile != null) builder.sslContext(trusting(stores.trustFile));
        client = builder.build();
    }

    /** A JSON object from a listed store; `missing` is the refusal when the store has no such document. */
    JsonObject json(String address, String missing) throws EngineException {
        URI uri = stores.allowed(address);
        for (int attempt = 1; ; attempt++) {
            try {
                HttpResponse<String> response = client.send(request(uri).build(),
                        HttpResponse.BodyHandlers.ofString(StandardCharsets.UTF_8));
                if (response.statusCode() == 404) throw new EngineException(missing);
                if (response.statusCode() != 200) throw new IOException("status " + response.statusCode());
                JsonElement parsed = JsonParser.parseString(response.body());
                if (!parsed.isJsonObject()) throw new EngineException(missing);
                return parsed.getAsJsonObject();
            } catch (EngineException refusal) {
                throw refusal;
            } catch (Exception error) {
                if (attempt == ATTEMPTS) throw new EngineException(failed(uri));
            }
        }
    }

    /**
     * Fetches `address` into `target` until `check` accepts the file. Bytes already in the part file
     * (".<name>.part" beside the target, left by an interrupted start) are kept and the rest asked for
     * with a range; a part that does not check is fetched again from its start.
     */
    void download(String address, Path target, Check check) throws EngineException, IOException {
        URI uri = stores.allowed(address);
        Files.createDirectories(target.getParent());
        Path part = target.resolveSibling("." + target.getFileName() + ".part");
        for (int attempt = 1; attempt <= ATTEMPTS; attempt++) {
            try {
                fetchInto(uri, part);
                if (check.accepts(part)) {
                    Files.move(part, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
                    return;
                }
                Files.deleteIfExists(part);
            } catch (IOException | InterruptedException error) {
                if (error instanceof InterruptedException) Thread.currentThread().interrupt();
            }
        }
        throw new EngineException(failed(uri));
    }

    interface Check {
        boolean accepts(Path file) throws IOException;
    }

    private void fetchInto(URI uri, Path part) throws IOException, InterruptedException {
        long have = Files.isRegularFile(part) ? Files.size(part) : 0;
        HttpRequest.Builder request = request(uri);
        if (have > 0) request.header("Range", "bytes=" + have + "-");
        HttpResponse<InputStream> response = client.send(request.build(), HttpResponse.BodyHandlers.ofInputStream());
        int status = response.statusCode();
        boolean resumed = status == 206 && have > 0;
        if (status == 416 && have > 0) {
            // The part already holds the whole file (or more): let the check decide, and start over if it refuses.
            response.body().close();
            return;
        }
        if (status != 200 && !resumed) {
            response.body().close();
            throw new IOException("status " + status);
        }
        StandardOpenOption mode = resumed ? StandardOpenOption.APPEND : StandardOpenOption.TRUNCATE_EXISTING;
        try (InputStream body = response.body();
             OutputStream out = Files.newOutputStream(part, StandardOpenOption.CREATE, StandardOpenOption.WRITE, mode)) {
            body.transferTo(out);
        }
    }

    private static HttpRequest.Builder request(URI uri) {
        return HttpRequest.newBuilder(uri).timeout(Duration.ofSeconds(120)).header("User-Agent", "KavrelGames-Engine/1");
    }

    static String failed(URI uri) {
        String path = uri.getPath() == null ? "" : uri.getPath();
        String name = path.substring(path.lastIndexOf('/') + 1);
        return "Не удалось скачать " + (name.isEmpty() ? uri.getHost() : name) + ". Проверь подключение.";
    }

    /** The system's authorities plus those of `pem` (a development store's own authority). */
    private static SSLContext trusting(Path pem) throws Exception {
        TrustManagerFactory system = TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
        system.init((KeyStore) null);
        KeyStore extra = KeyStore.getInstance(KeyStore.getDefaultType());
        extra.load(null, null);
        try (InputStream in = Files.newInputStream(pem)) {
            int i = 0;
            for (var certificate : CertificateFactory.getInstance("X.509").generateCertificates(in))
                extra.setCertificateEntry("extra-" + i++, certificate);
        }
        TrustManagerFactory added = TrustManagerFactory.getInstance(TrustManagerFactory.getDefaultAlgorithm());
        added.init(extra);
        List<X509TrustManager> managers = new ArrayList<>();
        for (TrustManagerFactory factory : List.of(system, added))
            for (TrustManager manager : factory.getTrustManagers())
                if (manager instanceof X509TrustManager x509) managers.add(x509);
        X509TrustManager either = new X509TrustManager() {
            @Override
            public void checkClientTrusted(X509Certificate[] chain, String type) throws CertificateException {
                throw new CertificateException("no client certificates");
            }

            @Override
            public void checkServerTrusted(X509Certificate[] chain, String type) throws CertificateException {
                CertificateException last = null;
                for (X509TrustManager manager : managers) {
                    try {
                        manager.checkServerTrusted(chain, type);
                        return;
                    } catch (CertificateException refused) {
                        last = refused;
                    }
                }
                throw last == null ? new CertificateException("no trust") : last;
            }

            @Override
            public X509Certificate[] getAcceptedIssuers() {
                List<X509Certificate> all = new ArrayList<>();
                for (X509TrustManager manager : managers) all.addAll(List.of(manager.getAcceptedIssuers()));
                return all.toArray(new X509Certificate[0]);
            }
        };
        SSLContext context = SSLContext.getInstance("TLS");
        context.init(null, new TrustManager[] {either}, null);
        return context;
    }
}
