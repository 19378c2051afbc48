#include "fs/fspropcalc.h"
#include "core/coreerrors.h"
#include "core/errorbucket.h"
#include "core/fsservices.h"
#include "fco/objectarchive.h"
#include "fco/signature.h"
#include "fs/fsnametranslator.h"
#include "platform/win32base.h"

void cFSPropCalc::Visit(cFSObject* object)
{
    cFSPropSet& props = object->Props();
    cFCOPropVector work(mPropVector);
    if (mExistingPropsMode == PROP_LEAVE)
        work ^= work & props.GetValidVector();

    // Objects get their type from the iterator before they are visited; one
    // without a type is left alone.
    if (props.ObjectType().GetValue() == cFileStatInfo::TY_INVALID)
        return;

    const TSTRING path = cFSNameTranslator::GetInstance().ToStringAPI(object->GetName());
    cFileStatInfo status;
    const bool needStatus = !(work & cFSPropSet::StatusProps()).IsEmpty();
    if (needStatus) {
        try {
            iFSServices::GetInstance().Stat(path, status);
        } catch (eFSServices& e) {
            e.SetFatality(false);
            Post(e);
            return;
        }
        props.SetFromStatus(status, work);
    }

    const cFCOPropVector hashes = work & cFSPropSet::HashProps();
    if (hashes.IsEmpty())
        return;
    const int type = props.ObjectType().GetValue();
    if (type != cFileStatInfo::TY_FILE && type != cFileStatInfo::TY_SYMLINK) {
        // Directories, devices, FIFOs and sockets have no contents to hash,
        // and are never opened.
        for (int i = cFSPropSet::PROP_CRC32; i <= cFSPropSet::PROP_HAVAL; ++i)
            if (hashes.ContainsItem(i))
                props.SetUndefined(i);
        return;
    }
    ComputeHashes(props, path, hashes, needStatus ? &status : nullptr);
}

void cFSPropCalc::ComputeHashes(cFSPropSet& props, const TSTRING& path, const cFCOPropVector& hashes,
                                const cFileStatInfo* status) const
{
    // The object to open is the one listed: the status of this visit, or the
    // device and inode the iterator recorded.
    cObjectArchive::cIdentity listed;
    const cObjectArchive::cIdentity* expected = nullptr;
    const cFCOPropVector valid = props.GetValidVector();
    if (status) {
        listed = {static_cast<uint64_t>(status->dev), static_cast<uint64_t>(status->ino)};
        expected = &listed;
    } else if (valid.ContainsItem(cFSPropSet::PROP_DEV) && valid.ContainsItem(cFSPropSet::PROP_INODE)) {
        listed = {props.Dev().GetValue(), props.Inode().GetValue()};
        expected = &listed;
    }

    cObjectArchive archive;
    try {
        archive.OpenRead(path, expected);
    } catch (eArchive& e) {
        e.SetFatality(false);
        Post(e);
        return;
    }
    const bool wantLink = props.ObjectType().GetValue() == cFileStatInfo::TY_SYMLINK;
    if (archive.IsLink() != wantLink) {
        // Replaced between the listing and now: not the object listed.
        TSTRING text;
        FormatWin32ErrorText(text, ERROR_FILE_NOT_FOUND);
        Post(eArchiveOpen(path, text, eError::NON_FATAL));
        return;
    }

    cArchiveHashRunner runner;
    for (int i = cFSPropSet::PROP_CRC32; i <= cFSPropSet::PROP_HAVAL; ++i)
        if (hashes.ContainsItem(i))
            runner.AddSig(props.Signature(i));
    // Until the pass is complete the hashes hold unfinished values: they are
    // not valid meanwhile, and stay so when the pass fails.
    props.InvalidateProps(hashes);
    try {
        runner.CalculateSignatures(archive);
    } catch (eArchive& e) {
        e.SetFatality(false);
        Post(e);
        return;
    }
    for (int i = cFSPropSet::PROP_CRC32; i <= cFSPropSet::PROP_HAVAL; ++i)
        if (hashes.ContainsItem(i))
            props.SetDefined(i);
}
