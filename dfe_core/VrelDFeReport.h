// Base of every printable fiscal document: printer and copy settings, PDF
// folder and name, footer texts, margins, decimals and masks of quantities,
// unit prices and rates (printed with Brazilian separators), logo placement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/FiscalCodes.h"
#include "foundation/VrelBase.h"

namespace vrel {

class TCasasDecimais : public TComponent {
public:
    explicit TCasasDecimais(TComponent* AOwner = nullptr);

    TDetFormato Formato() const { return FFormato; }
    void SetFormato(TDetFormato value) { FFormato = value; }
    int qCom() const { return FqCom; }
    // Clamped into 0..4.
    void SetqCom(int value);
    int vUnCom() const { return FvUnCom; }
    // Clamped into 0..10.
    void SetvUnCom(int value);
    int Aliquota() const { return FAliquota; }
    // Clamped into 0..4.
    void SetAliquota(int value);
    const std::string& MaskqCom() const { return FMaskqCom; }
    void SetMaskqCom(std::string value) { FMaskqCom = std::move(value); }
    const std::string& MaskvUnCom() const { return FMaskvUnCom; }
    void SetMaskvUnCom(std::string value) { FMaskvUnCom = std::move(value); }
    const std::string& MaskAliquota() const { return FMaskAliquota; }
    void SetMaskAliquota(std::string value) { FMaskAliquota = std::move(value); }

private:
    TDetFormato FFormato = tdetInteger;
    int FqCom = 2, FvUnCom = 2, FAliquota = 2;
    std::string FMaskqCom = ",0.00", FMaskvUnCom = ",0.00", FMaskAliquota = ",0.00";
};

class TExpandeLogoMarcaConfig : public TComponent {
public:
    explicit TExpandeLogoMarcaConfig(TComponent* AOwner = nullptr);

    int Altura = 0;
    int Esquerda = 0;
    int Topo = 0;
    int Largura = 0;
    bool Dimensionar = false;
    bool Esticar = true;
};

class TVrelDFeReport : public TVrelComponent {
public:
    explicit TVrelDFeReport(TComponent* AOwner = nullptr);
    ~TVrelDFeReport() override;

    // The folder rules of a document kind applied to the PDF folder (the
    // path unchanged here).
    virtual std::string SepararPastaPDF(const std::string& APath);
    // Fraction present (or forced): the quantity mask; else the plain whole number.
    virtual std::string FormatarQuantidade(double dValor, bool dForcarDecimais = true);
    virtual std::string FormatarValorUnitario(double dValor);
    virtual std::string FormatarAliquota(double dValor);

    // The stored folder trimmed, program folder + "pdf/" when empty, passed
    // through SepararPastaPDF when UsaSeparadorPathPDF; always ending in "/".
    std::string PathPDF();
    // A value with a file extension splits into folder and NomeDocumento.
    void SetPathPDF(const std::string& value);
    const std::string& NomeDocumento() const { return FNomeDocumento; }
    // A folder part goes to PathPDF; a name without extension gets ".pdf";
    // an empty name keeps the previous one.
    void SetNomeDocumento(const std::string& value);
    int NumCopias() const { return FNumCopias; }
    // Negative values are ignored.
    void SetNumCopias(int value);

    double MargemInferior() const { return FMargemInferior; }
    void SetMargemInferior(double value) { FMargemInferior = value; }
    double MargemSuperior() const { return FMargemSuperior; }
    void SetMargemSuperior(double value) { FMargemSuperior = value; }
    double MargemEsquerda() const { return FMargemEsquerda; }
    void SetMargemEsquerda(double value) { FMargemEsquerda = value; }
    double MargemDireita() const { return FMargemDireita; }
    void SetMargemDireita(double value) { FMargemDireita = value; }

    TCasasDecimais& CasasDecimais() const { return *FCasasDecimais; }
    TExpandeLogoMarcaConfig& ExpandeLogoMarcaConfig() const { return *FExpandeLogoMarcaConfig; }
    const std::string& ArquivoPDF() const { return FArquivoPDF; }

    bool FormularioContinuo = false;
    bool UsaSeparadorPathPDF = false;
    std::string Impressora;
    bool MostraSetup = false;
    bool MostraPreview = true;
    bool MostraStatus = true;
    std::string Logo;
    std::string Sistema;
    std::string Usuario;
    std::string Site;
    std::string Email;
    bool ExpandeLogoMarca = false;
    bool AlterarEscalaPadrao = false;
    int NovaEscala = 96;

protected:
    // Written by the layouts of a PDF export.
    std::string FArquivoPDF;

private:
    std::string FPathPDF;
    int FNumCopias = 1;
    double FMargemInferior = 8, FMargemSuperior = 8, FMargemEsquerda = 6, FMargemDireita = 5.1;
    std::unique_ptr<TCasasDecimais> FCasasDecimais;
    std::unique_ptr<TExpandeLogoMarcaConfig> FExpandeLogoMarcaConfig;
    std::string FNomeDocumento;
};

}  // namespace vrel
